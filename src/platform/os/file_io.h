// Inside the platform layer only: the one way from the platform to the
// operating system's file calls. Opening, reading, writing, sizing, syncing,
// naming and removing a file go through these functions and nowhere else, so
// that the test support can make any of them fail (testing.h, SetIoFault),
// and so that retrying a call that a signal broke off, or that moved only
// part of its bytes, is written once.
//
// Each function returns what the system call it stands for returns and
// leaves errno as that call does; where one fails on purpose, nothing
// reached the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_types.h"

struct stat;

namespace vnplatform {
namespace os {

// open(2), again after EINTR.
int Open(const char* path, int flags, mode_t mode = 0);
// mkostemp(3) on pathTemplate, which ends in "XXXXXX" and receives the name.
int OpenTemporary(std::string* pathTemplate, int flags);
// close(2), never again after EINTR (the descriptor is gone either way).
int Close(int fd);

// One read(2) or write(2), as a device or a pipe wants it: EINTR and a
// short count are the caller's.
ssize_t Read(int fd, void* buffer, size_t count);
ssize_t Write(int fd, const void* buffer, size_t count);

// Whole transfers. A call that a signal broke off, or that moved fewer bytes
// than asked, is made again for the rest; a read ends early only at the end
// of the file. *done receives the bytes moved. False, with errno set, when a
// call fails; a write that moves nothing fails with EIO.
bool ReadFully(int fd, void* buffer, size_t count, size_t* done);
bool WriteFully(int fd, const void* buffer, size_t count, size_t* done);
bool ReadFullyAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* done);
bool WriteFullyAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t* done);
// ReadFullyAt into two buffers, the file's bytes from offset on going first
// to the firstCount bytes at first, then to the secondCount bytes at second,
// each call of preadv(2) filling both: one system call where two reads would
// make two.
bool ReadFullyAtSplit(int fd, void* first, size_t firstCount, void* second, size_t secondCount, uint64_t offset,
                      size_t* done);

// fstat(2): the file's size, times and identity.
int Stat(int fd, struct stat* status);
// fchmod(2).
int ChangeMode(int fd, mode_t mode);
// ftruncate(2), again after EINTR.
int Truncate(int fd, uint64_t size);
// posix_fallocate(3) from 0 to size: 0 or an errno value, as it returns.
int Allocate(int fd, uint64_t size);
// fsync(2) of a file or of a folder opened read-only, again after EINTR.
int Sync(int fd);
// rename(2).
int Rename(const char* from, const char* to);
// link(2), and the link that names a file opened with O_TMPFILE.
int Link(const char* existing, const char* name);
int LinkUnnamed(int fd, const char* name);
// unlink(2).
int Unlink(const char* path);

// The platform's errors for an errno value of a failed file call: the Win32
// code, and the storage HRESULT; fallback stands for any other value.
DWORD Win32ErrorFromErrno(int error, DWORD fallback);
HRESULT StorageErrorFromErrno(int error, HRESULT fallback);

}  // namespace os
}  // namespace vnplatform

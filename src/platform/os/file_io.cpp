/*
 * Wraps each file system call so that it first asks the fault plan whether to fail, with Fails for
 * calls that move no bytes and MayTransfer for reads and writes. The calls listed as retrying
 * after EINTR loop until a signal no longer interrupts them. The whole-transfer functions all
 * share the Whole loop, which keeps asking for the remaining bytes until all have moved, a read
 * meets end of file, or an error occurs. Planned faults go through the same retry and loop paths
 * as real ones.
 */
#include "platform/os/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "platform/os/io_fault_hook.h"

namespace vnplatform {
namespace os {
namespace {

// For a call that moves no bytes: true, with errno set, when it is to fail.
bool Fails(IoCall call) {
  const int planned = PlannedIoFault(call);
  // A value not above zero lets the call through.
  if (planned <= 0) return false;
  errno = planned;
  return true;
}

// For a transfer: false, with errno set, when it is to fail; a short one
// moves half of *count.
bool MayTransfer(IoCall call, size_t* count) {
  const int planned = PlannedIoFault(call);
  if (planned == 0) return true;
  if (planned == IO_SHORT_TRANSFER) {
    // A short transfer halves the request, for example 4096 becomes 2048, and the Whole loop asks
    // again for the rest. A 1-byte request stays 1.
    if (*count > 1) *count /= 2;
    return true;
  }
  errno = planned;
  return false;
}

ssize_t ReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
  if (!MayTransfer(IO_READ, &count)) return -1;
  // pread leaves the descriptor's file offset where it was.
  return ::pread(fd, buffer, count, off_t(offset));
}

ssize_t WriteAt(int fd, const void* buffer, size_t count, uint64_t offset) {
  if (!MayTransfer(IO_WRITE, &count)) return -1;
  return ::pwrite(fd, buffer, count, off_t(offset));
}

// The loop of every whole transfer: move(at, bytes) moves bytes from the
// transfer's byte at on, as one system call does.
template <class Move>
bool Whole(size_t count, size_t* done, bool isRead, Move move) {
  *done = 0;
  while (*done < count) {
    // move receives the position within this transfer and the bytes still owed.
    const ssize_t moved = move(*done, count - *done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return false;
    if (moved == 0) {
      // A read stops short and still succeeds; *done tells how far it got.
      if (isRead) break;  // the end of the file
      errno = EIO;
      return false;
    }
    *done += size_t(moved);
  }
  return true;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    // The fault is consulted on every attempt, so a planned EINTR is retried like a real one and
    // takes the next planned call.
    fd = Fails(IO_OPEN) ? -1 : ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenTemporary(std::string* pathTemplate, int flags) {
  int fd;
  do {
    // mkostemp writes the chosen name into the template string in place.
    fd = Fails(IO_OPEN) ? -1 : ::mkostemp(&(*pathTemplate)[0], flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Has no fault hook and no retry.
int Close(int fd) { return ::close(fd); }

ssize_t Read(int fd, void* buffer, size_t count) {
  if (!MayTransfer(IO_READ, &count)) return -1;
  return ::read(fd, buffer, count);
}

ssize_t Write(int fd, const void* buffer, size_t count) {
  if (!MayTransfer(IO_WRITE, &count)) return -1;
  return ::write(fd, buffer, count);
}

bool ReadFully(int fd, void* buffer, size_t count, size_t* done) {
  char* out = static_cast<char*>(buffer);
  return Whole(count, done, true, [&](size_t at, size_t bytes) { return Read(fd, out + at, bytes); });
}

bool WriteFully(int fd, const void* buffer, size_t count, size_t* done) {
  const char* in = static_cast<const char*>(buffer);
  return Whole(count, done, false, [&](size_t at, size_t bytes) { return Write(fd, in + at, bytes); });
}

bool ReadFullyAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* done) {
  char* out = static_cast<char*>(buffer);
  // The file offset moves with at, so each retry continues where the last call stopped.
  return Whole(count, done, true, [&](size_t at, size_t bytes) { return ReadAt(fd, out + at, bytes, offset + at); });
}

bool ReadFullyAtSplit(int fd, void* first, size_t firstCount, void* second, size_t secondCount, uint64_t offset,
                      size_t* done) {
  char* const firstBytes = static_cast<char*>(first);
  char* const secondBytes = static_cast<char*>(second);
  // The loop runs over the combined count; each call splits its share across the two buffers.
  return Whole(firstCount + secondCount, done, true, [&](size_t at, size_t bytes) -> ssize_t {
    if (!MayTransfer(IO_READ, &bytes)) return -1;
    struct iovec parts[2];
    int used = 0;
    // With firstCount 10 and at 8, bytes 8, this gives 2 bytes into first and 6 into second from
    // its start. With at 12, it gives 0 bytes into first and starts second at byte 2.
    const size_t intoFirst = at < firstCount ? std::min(bytes, firstCount - at) : 0;
    if (intoFirst > 0) parts[used++] = {firstBytes + at, intoFirst};
    if (bytes > intoFirst) parts[used++] = {secondBytes + (at + intoFirst - firstCount), bytes - intoFirst};
    return ::preadv(fd, parts, used, off_t(offset + at));
  });
}

bool WriteFullyAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t* done) {
  const char* in = static_cast<const char*>(buffer);
  return Whole(count, done, false,
               [&](size_t at, size_t bytes) { return WriteAt(fd, in + at, bytes, offset + at); });
}

int Stat(int fd, struct stat* status) { return Fails(IO_SIZE) ? -1 : ::fstat(fd, status); }

int ChangeMode(int fd, mode_t mode) { return Fails(IO_MODE) ? -1 : ::fchmod(fd, mode); }

int Truncate(int fd, uint64_t size) {
  int rc;
  do {
    rc = Fails(IO_TRUNCATE) ? -1 : ::ftruncate(fd, off_t(size));
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int Allocate(int fd, uint64_t size) {
  int error;
  do {
    // posix_fallocate returns its error rather than setting errno, so a planned fault returns the
    // errno that Fails stored.
    error = Fails(IO_TRUNCATE) ? errno : ::posix_fallocate(fd, 0, off_t(size));
  } while (error == EINTR);
  return error;
}

int Sync(int fd) {
  int rc;
  do {
    rc = Fails(IO_SYNC) ? -1 : ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Rename, both links and the unnamed link all draw on the one IO_RENAME plan.
int Rename(const char* from, const char* to) { return Fails(IO_RENAME) ? -1 : ::rename(from, to); }

int Link(const char* existing, const char* name) { return Fails(IO_RENAME) ? -1 : ::link(existing, name); }

int LinkUnnamed(int fd, const char* name) {
  if (Fails(IO_RENAME)) return -1;
  // Through /proc where it is mounted: AT_EMPTY_PATH needs a privilege that
  // a user's process seldom has.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // If /proc is not mounted or the link fails, the AT_EMPTY_PATH form is tried on the descriptor
  // itself.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

int Unlink(const char* path) { return Fails(IO_UNLINK) ? -1 : ::unlink(path); }

}  // namespace os
}  // namespace vnplatform

// Files: CreateFileA, ReadFile, WriteFile and CloseHandle over the platform's handle table, and the
// temporary folder. Paths may use '\' or '/'; '\' is taken as '/'.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000

#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_USER_MAPPED_FILE
#define ERROR_USER_MAPPED_FILE 1224L
#endif

// CREATE_NEW creates the file exclusively: an existing file or a symbolic link
// of that name fails with ERROR_FILE_EXISTS. A FILE_FLAG_DELETE_ON_CLOSE file
// is private scratch space: it is created readable and writable by the user
// only, it is never opened through a symbolic link, and its name is removed
// as soon as it is opened; the file itself lives until its last handle
// (including mappings and views made from it) goes.
// The share mode is not enforced; a scratch file created with CREATE_NEW and
// share mode 0 is one whose read-write mapping may live in memory
// (CreateFileMappingA, platform/memory.h).
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE object);

// Overlapped I/O is not supported: a non-NULL OVERLAPPED fails with
// ERROR_INVALID_PARAMETER.
struct OVERLAPPED;
// On a file: reads up to count bytes at the file position (*read 0 at its
// end) and writes all of them. On a serial port (platform/serial.h): as the
// port's time-outs say. *read and *written receive what was moved, also when
// the call fails. On a scratch file whose content went to a memory-backed
// mapping (platform/memory.h), both fail with ERROR_USER_MAPPED_FILE.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);

// The folder for temporary files, from TMPDIR or else /tmp, ending in '/'.
// Returns the length copied, or the size needed when the buffer is too small.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);

VNF_PLATFORM_END_EXPORTS

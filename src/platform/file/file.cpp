#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/handles/kernel_object.h"
#include "platform/os/file_io.h"
#include "platform/serial/serial_port.h"

namespace vnplatform {
namespace {

std::string NativePath(const char* path) {
  std::string native(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

DWORD ErrorFromErrno(int error, DWORD creation) {
  // A missing file, or a missing folder on the way to one that is to be made.
  if (error == ENOENT)
    return creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return os::Win32ErrorFromErrno(error, ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace vnplatform

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string device;
  if (vnplatform::PortDevicePath(fileName, &device)) {
    if (creationDisposition != OPEN_EXISTING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    return vnplatform::OpenPortDevice(fileName, device, desiredAccess);
  }
  int flags = O_CLOEXEC;
  bool canRead = (desiredAccess & GENERIC_READ) != 0;
  bool canWrite = (desiredAccess & GENERIC_WRITE) != 0;
  flags |= canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY;
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!canWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  mode_t mode = 0666;
  if (deleteOnClose) {
    flags |= O_NOFOLLOW;
    mode = 0600;
  }
  std::string path = vnplatform::NativePath(fileName);
  bool existed = false;
  if (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS) {
    struct stat st;
    existed = stat(path.c_str(), &st) == 0;
  }
  int fd = vnplatform::os::Open(path.c_str(), flags, mode);
  if (fd < 0) {
    SetLastError(vnplatform::ErrorFromErrno(errno, creationDisposition));
    return INVALID_HANDLE_VALUE;
  }
  // The name goes at once rather than at the last close: the descriptor, and
  // any mapping made from it, keep the file, and a process that is killed
  // leaves nothing behind in the temporary folder. O_NOFOLLOW made sure the
  // name is this file.
  if (deleteOnClose) vnplatform::os::Unlink(path.c_str());
  // Made here, nameless and shared with nobody: only this handle, and what is
  // made from it, ever reaches the file.
  bool privateScratch = deleteOnClose && shareMode == 0 && creationDisposition == CREATE_NEW;
  HANDLE handle =
      vnplatform::InsertHandle(std::make_shared<vnplatform::FileObject>(fd, desiredAccess, privateScratch));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  if (buffer == nullptr || bufferLength < path.size() + 1) return DWORD(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

/*
 * Opens a file for crt_fopen_private: turns the fopen mode's first letter and '+' into open flags,
 * opens without following a symbolic link and with mode 0600 on creation, then wraps the
 * descriptor in a FILE.
 */
#include <fcntl.h>

#include <cstring>

#include "platform/crt.h"
#include "platform/os/file_io.h"

std::FILE* crt_fopen_private(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOFOLLOW;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
  }
  int fd = vnplatform::os::Open(path, flags, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  // A failed fdopen leaves the descriptor owned by nobody, so it is closed here.
  if (file == nullptr) vnplatform::os::Close(fd);
  return file;
}

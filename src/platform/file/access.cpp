/*
 * Answers existence and permission questions, and gives a file's identity, for paths that may use
 * backslashes and differ in case from the names on disk. Each path is first resolved by a
 * case-insensitive lookup; the wide entry point converts its UTF-16 name to UTF-8 and then takes
 * the narrow route.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "platform/file/file_system_path.h"
#include "platform/file/path_lookup.h"

int _access(const char* path, int mode) {
  if (path == nullptr || path[0] == 0) return -1;
  int wanted;
  switch (mode) {
    case ACCESS_EXISTS: wanted = F_OK; break;
    case ACCESS_WRITE: wanted = W_OK; break;
    case ACCESS_READ: wanted = R_OK; break;
    case ACCESS_READ_WRITE: wanted = R_OK | W_OK; break;
    // Any other mode gives -1 rather than falling back to an existence check.
    default: return -1;
  }
  std::string resolved;
  if (!vnplatform::ResolvePathNoCase(vnplatform::NativeSeparators(path), &resolved)) return -1;
  // An empty resolved path stands for the root folder.
  return access(resolved.empty() ? "/" : resolved.c_str(), wanted) == 0 ? 0 : -1;
}

int _waccess(const WCHAR* path, int mode) {
  std::string utf8;
  if (path == nullptr || FAILED(cfb::FileSystemPath(path, &utf8))) return -1;
  return _access(utf8.c_str(), mode);
}

BOOL GetFileIdentity(const char* path, ULONGLONG* volume, ULONGLONG* index) {
  if (path == nullptr || path[0] == 0 || volume == nullptr || index == nullptr) return FALSE;
  std::string resolved;
  if (!vnplatform::ResolvePathNoCase(vnplatform::NativeSeparators(path), &resolved)) return FALSE;
  struct stat status;
  // stat follows symbolic links, so a link reports the device and inode of the file it points to.
  if (stat(resolved.empty() ? "/" : resolved.c_str(), &status) != 0) return FALSE;
  *volume = ULONGLONG(status.st_dev);
  *index = ULONGLONG(status.st_ino);
  return TRUE;
}

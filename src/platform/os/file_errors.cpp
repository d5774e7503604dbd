// The platform's errors for the errno values of failed file calls.
#include <errno.h>

#include "platform/file.h"
#include "platform/os/file_io.h"
#include "platform/storage.h"

namespace vnplatform {
namespace os {

// Maps only the listed errno values; any other value yields the caller's fallback.
DWORD Win32ErrorFromErrno(int error, DWORD fallback) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    // A symbolic-link loop is reported as a name that cannot be resolved rather than as a missing
    // file.
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EACCES:
    case EPERM:
    case EISDIR:
    // A directory opened as a file and a read-only file system both read as access denied in Win32
    // terms.
    case EROFS: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return fallback;
  }
}

// Differs from the Win32 mapping in places: EROFS becomes write-protected, ENAMETOOLONG and ELOOP
// become a missing path, EFBIG counts as a full medium, and ENOMEM is mapped.
HRESULT StorageErrorFromErrno(int error, HRESULT fallback) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EROFS: return STG_E_DISKISWRITEPROTECTED;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ETXTBSY:
    // A busy file or executable text is reported as a sharing violation.
    case EBUSY: return STG_E_SHAREVIOLATION;
    default: return fallback;
  }
}

}  // namespace os
}  // namespace vnplatform

// File names: the storage functions take UTF-16 names and convert them to the
// file system's encoding (UTF-8) only at the final open.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace cfb {

// STG_E_INVALIDNAME for a NULL or empty name and for one holding an unpaired
// surrogate, which has no UTF-8 form.
HRESULT FileSystemPath(const OLECHAR* name, std::string* path);

}  // namespace cfb

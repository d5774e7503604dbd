// The modules that LoadLibrary loaded, for the module lookups in module.cpp,
// which never load. Internal to the platform layer.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/win_types.h"

// The module that LoadLibrary loaded by this file name (folder dropped, ".dll"
// added as GetModuleHandleA adds it), compared without regard to case; NULL
// when there is none.
HMODULE FindModuleLoadedAs(const std::string& fileName);

// The dynamic linker's handle of a module that LoadLibrary loaded; NULL for
// any other module.
void* LoadedLibraryHandle(HMODULE module);

// The object mapped at module, when module is the start of a loaded object.
inline bool FindLoadedObject(HMODULE module, Dl_info* info) {
  return module != nullptr && dladdr(module, info) != 0 && info->dli_fbase == module;
}

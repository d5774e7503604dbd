// Inside the platform layer only: the objects that the dynamic linker has
// loaded into the process, as the module lookups see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace vnplatform {

struct LoadedObject {
  std::string path;      // as the linker holds it; empty for the main program
  std::string fileName;  // the path without its folder
  std::string soname;    // empty when the object has none
  uintptr_t base;        // the start of the mapping of its first segment: the module handle
};

// Every loaded object. The first is the main program, which is always there.
std::vector<LoadedObject> LoadedObjects();

// Whether the object is the module that one of candidates names
// (ModuleNameMatches), by its file name or by its soname: the linker finds a
// loaded library by its soname too, whichever of its files it was loaded by.
bool IsModuleNamed(const LoadedObject& object, const std::vector<std::string>& candidates);

// The soname of the loaded object mapped at module; "" when it has none or
// module is no loaded object.
std::string SonameOf(HMODULE module);

}  // namespace vnplatform

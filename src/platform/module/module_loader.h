// The modules that LoadLibrary loaded, for the module lookups. Internal to
// the platform layer.
#pragma once

#include <string>

#include "platform/win_types.h"

// The module that LoadLibrary loaded by this file name (folder dropped, ".dll"
// added as GetModuleHandleA adds it), compared without regard to case; NULL
// when there is none.
HMODULE FindModuleLoadedAs(const std::string& fileName);

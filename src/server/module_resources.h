// The resources the module carries: the registration scripts of its two
// classes (REGISTRY 102 and 104), its type library (TYPELIB 1), its string
// table and its version block.
#pragma once

#include "platform/resources.h"

// Resource ids of the registration scripts and of the string table.
constexpr UINT kFacetReaderScriptId = 102;
constexpr UINT kStyleLibraryScriptId = 104;
constexpr UINT kProjectNameStringId = 100;
constexpr UINT kStyleLibraryNameStringId = 103;

// The table the module registers for its handle at load.
const ResourceTable& ModuleResources();

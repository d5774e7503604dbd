// The type library VNFACETLib 1.0 that the module carries as its TYPELIB
// resource 1: the two classes and their dual interfaces, every operation
// with its DISPID, help string ("method Open", "property FaceCount"),
// parameter names and direction flags.
#pragma once

#include <vector>

#include "platform/win_types.h"

// The stored form; std::bad_alloc when memory runs out, empty when it
// cannot be built otherwise.
std::vector<BYTE> VNFacetTypeLibraryImage();

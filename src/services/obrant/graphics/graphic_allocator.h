// "GRAPHIC": the sectioned allocator shared by every graphic handle, which
// holds the packed vertex arrays of every render cache.
#pragma once

#include "services/obrant/jmem_allocator.h"

// 8 MB sections: the arrays of a whole document's bodies live here.
constexpr DWORD kGraphicSectionBytes = 0x800000;

// NULL until built at start-up, and when it could not be built.
extern JMemAllocator* GraphicAllocator;

// Built before the allocator settings are read, as the original's static
// handles built it, so it sees DisableMMF and MemoryAllocatorMap clear.
void CreateGraphicAllocator();
void DestroyGraphicAllocator();

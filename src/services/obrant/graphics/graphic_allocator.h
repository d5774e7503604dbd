// "GRAPHIC": the sectioned allocator shared by every graphic handle, which
// holds the packed vertex arrays of every render cache.
#pragma once

#include "services/obrant/jmem_allocator.h"

// 8 MB sections: the arrays of a whole document's bodies live here.
constexpr DWORD kGraphicSectionBytes = 0x800000;

// NULL while no Graphic lives, and when it could not be built.
extern JMemAllocator* GraphicAllocator;

// The Graphic class alone calls these: its first handle creates the
// allocator (the GraphicArray's first, at start-up, before the allocator
// settings are read, so it sees DisableMMF and MemoryAllocatorMap clear) and
// its last one destroys it.
void CreateGraphicAllocator();
void DestroyGraphicAllocator();

// Gives back to the system what the geometry allocators hold and no block
// uses: the empty sections of GRAPHIC and of the GDATA scratch (of the
// start-up thread and of the calling thread; each keeps its first section),
// and the runtime heap's free pages. For a caller whose last document has
// just been released; blocks still in use stay where they are.
void ReleaseIdleGeometryMemory();

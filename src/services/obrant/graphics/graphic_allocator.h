// "GRAPHIC": the sectioned allocators that hold the packed vertex arrays of
// every graphic handle's render cache. The thread that makes GraphicAllocator
// allocates from it; every other thread from a GRAPHIC arena of its own, so
// that loads on several threads do not take turns at one allocator's lock.
#pragma once

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/thread_slot.h"

// 8 MB sections: the arrays of a whole document's bodies live here.
constexpr DWORD kGraphicSectionBytes = 0x800000;

// NULL while no Graphic lives, and when it could not be built.
extern JMemAllocator* GraphicAllocator;

// The Graphic class alone calls these: its first handle creates the
// allocator (the GraphicArray's first, at start-up, before the allocator
// settings are read, so it sees DisableMMF and MemoryAllocatorMap clear) and
// its last one destroys it.
void CreateGraphicAllocator();
// Also destroys the thread arenas: with the last Graphic their last block
// has gone.
void DestroyGraphicAllocator();

// The allocator a new render cache of the calling thread takes its blocks
// from: GraphicAllocator on the thread that made it, else the thread's own
// arena (GraphicAllocator when none can be made). NULL while GraphicAllocator
// is. A cache keeps the allocator it got, whichever thread later frees its
// blocks: each allocator has its lock.
JMemAllocator* ThreadGraphicAllocator();
// The threads' holds on their arenas, made and freed by the start-up.
ThreadSlot& ThreadGraphicArenas();

// Gives back what the geometry allocators hold and no block uses: the empty
// sections of GRAPHIC, of its thread arenas and of the GDATA scratch (of the
// start-up thread and of the calling thread; each keeps its first section),
// and the runtime heap's free pages. Both are kept for the next document
// while they are used again within a few idle seconds, and go back to the
// system after that (kept_sections.h). For a caller whose last document has
// just been released; blocks still in use stay where they are.
void ReleaseIdleGeometryMemory();

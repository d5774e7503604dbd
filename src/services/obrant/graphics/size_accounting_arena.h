// The process-wide private-heap arena of the geometry size accounting unit,
// made at load and destroyed at unload. Nothing allocates from it; it is kept
// so that the module holds the same heaps while loaded.
#pragma once

#include "services/obrant/divere3v/memory_arena.h"

constexpr DWORD kSizeAccountingHeapBytes = 8192;

// Start-up and teardown; the arena is NULL outside them (and when it could
// not be allocated).
void CreateSizeAccountingArena();
void DestroySizeAccountingArena();
MemoryArena* SizeAccountingArena();

// "GDATA": the process-wide scratch allocator into which geometry buffer
// records are read before their packed copy is made. Every buffer record
// resets it, so it holds nothing between two records, and it is used only
// under the geometry lock (geometry_lock.h).
#pragma once

#include "services/obrant/jmem_allocator.h"

// NULL until built at start-up, and when it could not be built.
extern JMemAllocator* GDataAllocator;

// With the render setting UseMMF (default 1, read here once): 2,097,152-byte
// sections named "GDATA"; without it the allocator's defaults, unnamed.
void CreateGDataAllocator();
void DestroyGDataAllocator();

// The module's private heap: it backs whatever has no allocator of its own
// and the heap blocks of allocator sections. Created at load, never destroyed.
#pragma once

#include "platform/memory.h"

// Serialized and growable; it raises STATUS_NO_MEMORY rather than return NULL.
extern HANDLE ModuleHeap;

void CreateModuleHeap();

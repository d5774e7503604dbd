// The process-wide map in which allocators enter themselves, with key and
// value both the allocator. Nothing reads it. Changed only while allocators
// are created or destroyed, which happens on one thread at a time.
#pragma once

#include "services/obrant/pointer_map.h"

class JMemAllocator;

// NULL until the first allocator enters it, and again once the last has left.
extern PointerMap* AllocatorRegistry;

void EnterAllocatorRegistry(JMemAllocator* allocator);
void LeaveAllocatorRegistry(JMemAllocator* allocator);
BOOL IsInAllocatorRegistry(JMemAllocator* allocator);

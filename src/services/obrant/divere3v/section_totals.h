// The allocator layer's process-wide values, shared by every JMemAllocator of
// the process (which may run on different threads) and so kept atomic.
#pragma once

#include <atomic>

#include "platform/win_types.h"

// The sizes of all sections that currently have memory, mapped or heap.
extern std::atomic<ULONGLONG> TotalSectionBytes;
// Base of the free region chosen by the last top-down placement; 0 = none.
extern std::atomic<UINT_PTR> TopDownHint;

// Sets the conservative flag when all sections together pass ConservativeThreshold megabytes.
void CheckConservativeThreshold();

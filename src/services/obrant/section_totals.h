// The allocator layer's process-wide values, shared by every JMemAllocator of
// the process (which may run on different threads) and so kept atomic.
#pragma once

#include <atomic>

#include "platform/win_types.h"

// The sizes of all sections that currently have memory, mapped or heap.
extern std::atomic<ULONGLONG> TotalSectionBytes;
// Conservative-allocation mode: goes from clear to set at most once.
extern std::atomic<BOOL> ConservativeFlag;
// Base of the free region chosen by the last top-down placement; 0 = none.
extern std::atomic<UINT_PTR> TopDownHint;

// Read by the render-cache loader, which builds no edge lines while it is set.
BOOL IsConservativeMode();
void SetConservativeFlag();
// Sets the flag when all sections together pass ConservativeThreshold megabytes.
void CheckConservativeThreshold();

// Conservative-allocation mode: once memory runs short (or a setting asks for
// it), the allocators and the render-cache loader save memory for the rest of
// the process. Kept atomic: every JMemAllocator of the process, on whatever
// thread, reads and sets it.
#pragma once

#include <atomic>

#include "platform/win_types.h"

// Goes from clear to set at most once.
extern std::atomic<BOOL> ConservativeFlag;

// Read by the render-cache loader, which builds no edge lines while it is set.
BOOL IsConservativeMode();
void SetConservativeFlag();

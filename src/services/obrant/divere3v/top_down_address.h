// Placement of large mapped sections at the top of a free address region, so
// that the low address space stays in one piece for everything else.
#pragma once

#include "platform/win_types.h"

// The highest 64 KB multiple at which size bytes fit in the chosen free
// region (a multiple of the large page for sizes of a large page or more),
// or NULL (the system then chooses). Walks the user address space
// from the region of the last choice (TopDownHint) upward and then from 0.
void* FindTopDownAddress(ULONG size);

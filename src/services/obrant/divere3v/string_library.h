// The string library's attach routine, run once at start-up: it makes the
// process-wide virtual-memory heap and sets the C runtime locale that wide
// string comparisons follow.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/divere3v/jvirtual_heap.h"

// reason 1 (process attach): creates the heap (64 KB granule) and sets the
// locale of every category to the user's default; FALSE only when the heap
// object cannot be allocated. reason 0 (process detach): destroys the heap,
// whose chunks go with it. Other reasons: TRUE.
BOOL AttachStringLibrary(HINSTANCE module, DWORD reason, void* reserved);

// The heap made at attach, or NULL.
JVirtualHeap* StringLibraryHeap();

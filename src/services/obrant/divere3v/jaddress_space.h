// Address-space helpers over virtual memory: reservation with a placement
// search of their own, commitment and release that work region by region, so
// that one range may span several reservations. No locks: the search state is
// process-wide and used by one thread at a time.
#pragma once

#include "platform/win_types.h"

// Reserves (no access). With an address: only there, and only when the
// region there is free and large enough. Without: where the placement search
// puts it when OPTIMIZE_MEMORY is set, else where the system chooses.
void* JReserveAddressSpace(void* address, SIZE_T size);
// Commits (read-write) every region from the page of address up to
// address + size. Returns address, or NULL at the first refusal.
void* JCommitMemory(void* address, SIZE_T size);
// Releases every reservation that the range touches; FALSE at the first
// failure.
BOOL JReleaseMemory(void* address, SIZE_T size);

// Reads OPTIMIZE_MEMORY (default 1) and OPTIMIZE_MEMORY_DEBUG (default 0)
// below the user's DEBUG key; the start-up reads them once.
void ReadVirtualMemorySettings();

// The placement search's process-wide state, as a diagnostic.
struct ReserveSearchState {
  UINT_PTR hint;        // where the next search starts
  UINT_PTR firstFound;  // the first placement since the last failure
  DWORD searches;
  DWORD mostRegions;  // the most regions one search examined
  DWORD wrapCounter;  // its low byte wraps every 256 searches
};
ReserveSearchState JGetReserveSearchState();

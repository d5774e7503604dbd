/*
 * Holds the allocator layer's process-wide atomics and sets conservative mode once the section
 * byte total passes the configured threshold, given in megabytes.
 */
#include "services/obrant/section_totals.h"

#include "services/obrant/allocator_settings.h"

std::atomic<ULONGLONG> TotalSectionBytes{0};
std::atomic<BOOL> ConservativeFlag{FALSE};
std::atomic<UINT_PTR> TopDownHint{0};

BOOL IsConservativeMode() { return ConservativeFlag.load(); }

void SetConservativeFlag() { ConservativeFlag.store(TRUE); }

void CheckConservativeThreshold() {
  LONGLONG limit = LONGLONG(TheAllocatorSettings.conservativeThreshold) * 1048576;
  if (LONGLONG(TotalSectionBytes.load()) > limit) SetConservativeFlag();
}

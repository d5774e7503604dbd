/*
 * Defines the shared counters and compares the section total against the threshold converted from
 * megabytes to bytes.
 */
#include "services/obrant/divere3v/section_totals.h"

#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/conservative_mode.h"

std::atomic<ULONGLONG> TotalSectionBytes{0};
std::atomic<UINT_PTR> TopDownHint{0};

void CheckConservativeThreshold() {
  LONGLONG limit = LONGLONG(TheAllocatorSettings.conservativeThreshold) * 1048576;
  if (LONGLONG(TotalSectionBytes.load()) > limit) SetConservativeFlag();
}

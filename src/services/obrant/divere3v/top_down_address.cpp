#include "services/obrant/divere3v/top_down_address.h"

#include "platform/memory.h"
#include "platform/system.h"
#include "services/obrant/divere3v/section_totals.h"

namespace {

constexpr UINT_PTR kAllocationGranularity = 65536;

UINT_PTR RoundUp(UINT_PTR value, UINT_PTR alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The end of user space, the same for the life of the process: asked once,
// since the system's answer comes with a count of the processors that it
// reads afresh every time.
UINT_PTR UserSpaceEnd() {
  static const UINT_PTR end = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return reinterpret_cast<UINT_PTR>(info.lpMaximumApplicationAddress) + 1;
  }();
  return end;
}

}  // namespace

void* FindTopDownAddress(ULONG size) {
  // Only user space is walked: the kernel's range above it is not free space.
  const UINT_PTR userEnd = UserSpaceEnd();
  // One read of the address map serves every probe of the walk.
  const AddressSpaceSnapshot addressMap;
  // A section of large pages or more starts on a large page, so that the
  // system serves all of it in large pages: one misplaced by less than a
  // large page has a large page's worth of small pages, each its own fault.
  const UINT_PTR largePage = GetLargePageMinimum();
  const UINT_PTR alignment =
      largePage > kAllocationGranularity && size >= largePage ? largePage : kAllocationGranularity;
  MEMORY_BASIC_INFORMATION region;
  UINT_PTR start = TopDownHint.load();
  if (start >= userEnd || addressMap.Query(reinterpret_cast<void*>(start), &region, sizeof region) == 0) start = 0;

  UINT_PTR chosenBase = 0, chosenEnd = 0;
  bool found = false;
  bool wrapped = start == 0;
  UINT_PTR address = start;
  for (;;) {
    if (address >= userEnd || addressMap.Query(reinterpret_cast<void*>(address), &region, sizeof region) == 0) {
      if (wrapped) break;
      wrapped = true;
      address = 0;
      continue;
    }
    UINT_PTR regionBase = reinterpret_cast<UINT_PTR>(region.BaseAddress);
    UINT_PTR regionEnd = regionBase + region.RegionSize;
    if (regionEnd > userEnd || regionEnd < regionBase) regionEnd = userEnd;
    UINT_PTR aligned = RoundUp(regionBase, alignment);
    if (region.State == MEM_FREE && aligned >= regionBase && aligned < regionEnd && regionEnd - aligned >= size) {
      chosenBase = regionBase;
      chosenEnd = regionEnd;
      found = true;
    }
    // After the wrap, the walk ends with the region that reaches past its start.
    if (wrapped && start != 0 && regionEnd > start) break;
    address = regionEnd;
  }
  if (!found) {
    TopDownHint.store(0);
    return nullptr;
  }
  TopDownHint.store(chosenBase);
  return reinterpret_cast<void*>((chosenEnd - size) & ~(alignment - 1));
}

#include "services/obrant/top_down_address.h"

#include "platform/memory.h"
#include "platform/system.h"
#include "services/obrant/section_totals.h"

namespace {

constexpr UINT_PTR kAllocationGranularity = 65536;

UINT_PTR RoundUp(UINT_PTR value) { return (value + kAllocationGranularity - 1) & ~(kAllocationGranularity - 1); }

}  // namespace

void* FindTopDownAddress(ULONG size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Only user space is walked: the kernel's range above it is not free space.
  const UINT_PTR userEnd = reinterpret_cast<UINT_PTR>(info.lpMaximumApplicationAddress) + 1;
  // One read of the address map serves every probe of the walk.
  const AddressSpaceSnapshot addressMap;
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
    UINT_PTR aligned = RoundUp(regionBase);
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
  return reinterpret_cast<void*>((chosenEnd - size) & ~(kAllocationGranularity - 1));
}

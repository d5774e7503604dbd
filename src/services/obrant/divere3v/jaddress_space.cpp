/*
 * Reserves, commits and releases address space through the virtual-memory calls, walking each
 * range region by region so that one range may cross several reservations. Reservations without an
 * address start a first-fit search from a shared hint that moves past each placement. A failed
 * search resets the hint to 0, every 256th search rewinds it to the first placement since the last
 * failure, and a release below it rewinds it too.
 */
#include "services/obrant/divere3v/jaddress_space.h"

#include <cstdio>

#include "platform/memory.h"
#include "services/obrant/divere3v/reserve_trace.h"
#include "services/obrant/jregistry_settings.h"

namespace {

// Placements start on multiples of this 64 KB step, and the hint advances by the request rounded
// up to it.
constexpr UINT_PTR kGranule = 65536;

DWORD g_optimizeMemory = 1;
DWORD g_optimizeMemoryDebug = 0;
ReserveSearchState g_search = {};

// unit must be a power of two; e.g. RoundUp(70000, 65536) = 131072. Near the top of the address
// range the sum can wrap, which the search checks.
UINT_PTR RoundUp(UINT_PTR value, UINT_PTR unit) { return (value + unit - 1) & ~(unit - 1); }

// One line per failed search; the counters and addresses are written at
// full width.
void TraceFailedSearch(SIZE_T size, DWORD regions, UINT_PTR start) {
  char line[256];
  std::snprintf(line, sizeof line,
                "VirtualAlloc(%llu), total=%lu, max=%lu, count=%lu, first=0x%16.16llx, last=0x%16.16llx, "
                "base=0x%16.16llx\n",
                (unsigned long long)size, (unsigned long)g_search.searches, (unsigned long)g_search.mostRegions,
                (unsigned long)regions, (unsigned long long)g_search.firstFound, (unsigned long long)g_search.hint,
                (unsigned long long)start);
  AppendReserveTrace(line);
}

// Walks the regions upward from the hint for a free one that holds size
// bytes from a 64 KB boundary; 0 when the walk reaches the end.
UINT_PTR SearchPlacement(SIZE_T size) {
  ++g_search.searches;
  ++g_search.wrapCounter;
  UINT_PTR start = g_search.hint;
  UINT_PTR at = start;
  DWORD regions = 0;
  UINT_PTR placement = 0;
  MEMORY_BASIC_INFORMATION info;
  // VirtualQuery fails past the highest address it can describe, which ends the walk with no
  // placement.
  while (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) != 0) {
    ++regions;
    UINT_PTR base = reinterpret_cast<UINT_PTR>(info.BaseAddress);
    UINT_PTR end = base + info.RegionSize;
    // A region at base 0 is skipped, so a placement of 0 can stand for none found.
    if (base != 0 && info.State == MEM_FREE && info.RegionSize >= size) {
      UINT_PTR aligned = RoundUp(base, kGranule);
      // aligned >= base catches a round-up that wrapped; e.g. a free region at 0x10001000 of
      // 0x30000 bytes aligns to 0x10010000 and leaves 0x21000, enough for 0x20000.
      if (aligned >= base && aligned <= end && end - aligned >= size) {
        placement = aligned;
        break;
      }
    }
    // A region that does not advance the walk ends it rather than looping.
    if (end <= at) break;
    at = end;
  }
  if (placement != 0) {
    // e.g. 100000 bytes placed at 0x10000000 move the hint to 0x10020000.
    g_search.hint = placement + RoundUp(size, kGranule);
    if (g_search.firstFound == 0) g_search.firstFound = placement;
  }
  // mostRegions is fed only while firstFound is set, including a failing search that follows
  // placements.
  if (g_search.firstFound != 0 && regions > g_search.mostRegions) g_search.mostRegions = regions;
  if (placement == 0) {
    if (g_optimizeMemoryDebug != 0) TraceFailedSearch(size, regions, start);
    g_search.hint = 0;
    g_search.firstFound = 0;
  }
  // The rewind lets space freed below the hint be found again.
  if ((g_search.wrapCounter & 0xFF) == 0 && g_search.firstFound != 0) g_search.hint = g_search.firstFound;
  return placement;
}

}  // namespace

void* JReserveAddressSpace(void* address, SIZE_T size) {
  if (address != nullptr) {
    MEMORY_BASIC_INFORMATION info;
    // A failed query leaves the decision to VirtualAlloc itself.
    if (VirtualQuery(address, &info, sizeof info) != 0 && (info.State != MEM_FREE || info.RegionSize < size))
      return nullptr;
    return VirtualAlloc(address, size, MEM_RESERVE, PAGE_NOACCESS);
  }
  // With OPTIMIZE_MEMORY off, or a search that finds nothing, placement 0 lets the system choose
  // the address.
  UINT_PTR placement = g_optimizeMemory != 0 ? SearchPlacement(size) : 0;
  return VirtualAlloc(reinterpret_cast<void*>(placement), size, MEM_RESERVE, PAGE_NOACCESS);
}

void* JCommitMemory(void* address, SIZE_T size) {
  // Rounded down to 4096, e.g. 0x10001234 gives 0x10001000.
  UINT_PTR at = reinterpret_cast<UINT_PTR>(address) & ~UINT_PTR(4095);
  UINT_PTR end = reinterpret_cast<UINT_PTR>(address) + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0) return nullptr;
    UINT_PTR regionEnd = reinterpret_cast<UINT_PTR>(info.BaseAddress) + info.RegionSize;
    // Each commit stops at the region's end, so no single call crosses into another reservation.
    UINT_PTR stop = regionEnd < end ? regionEnd : end;
    if (VirtualAlloc(reinterpret_cast<void*>(at), stop - at, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
    at = regionEnd;
  }
  // The caller's own address comes back, not the rounded page.
  return address;
}

BOOL JReleaseMemory(void* address, SIZE_T size) {
  UINT_PTR at = reinterpret_cast<UINT_PTR>(address);
  UINT_PTR end = at + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0) return FALSE;
    // A region of a reservation released before on this walk reads as free.
    if (info.State != MEM_FREE && !VirtualFree(info.AllocationBase, 0, MEM_RELEASE)) return FALSE;
    UINT_PTR next = reinterpret_cast<UINT_PTR>(info.BaseAddress) + info.RegionSize;
    if (next <= at) return FALSE;
    at = next;
  }
  // Releasing 64 KB or more below the hint rewinds it to firstFound, or to 0 when there is none,
  // so the freed space can be reused.
  if (g_search.hint != 0 && size >= kGranule && g_search.hint > reinterpret_cast<UINT_PTR>(address))
    g_search.hint = g_search.firstFound;
  return TRUE;
}

void ReadVirtualMemorySettings() {
  g_optimizeMemory = JReadDebugDword("OPTIMIZE_MEMORY", 1, nullptr, FALSE, FALSE);
  g_optimizeMemoryDebug = JReadDebugDword("OPTIMIZE_MEMORY_DEBUG", 0, nullptr, FALSE, FALSE);
}

// Returned by value, so the caller holds a snapshot that later searches do not change.
ReserveSearchState JGetReserveSearchState() { return g_search; }

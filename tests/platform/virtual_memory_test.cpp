/*
 * Tests the virtual-memory layer and AddressSpaceSnapshot against the address map they report. It
 * covers granule alignment of reservations, region-by-region reports within one reservation,
 * zeroing on decommit, refusal to reserve over memory that is already in use, and a walk of the
 * whole user address space. It also checks that a snapshot's queries match live VirtualQuery walks
 * taken around it. Query wraps VirtualQuery and fails the test when the whole structure is not
 * filled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/debug.h"
#include "platform/memory.h"

namespace {

// 64 KiB allocation granularity: every reservation is expected to start on a multiple of it.
constexpr SIZE_T kGranule = 65536;

// On a short answer the failure is recorded and the zeroed info is still returned, so the test
// keeps going.
MEMORY_BASIC_INFORMATION Query(const void* p) {
  MEMORY_BASIC_INFORMATION info{};
  EXPECT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
  return info;
}

char* At(void* base, SIZE_T offset) { return static_cast<char*>(base) + offset; }

TEST(VirtualMemory, ReportsReservationsRegionByRegion) {
  // Sixteen granules are reserved and granules 4 and 5 are committed, which splits the reservation
  // into three regions: granules 0–4 reserved, 4–6 committed, 6–16 reserved.
  void* base = VirtualAlloc(nullptr, 16 * kGranule, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % kGranule, 0u);
  ASSERT_EQ(VirtualAlloc(At(base, 4 * kGranule), 2 * kGranule, MEM_COMMIT, PAGE_READWRITE), At(base, 4 * kGranule));
  std::memset(At(base, 4 * kGranule), 0x5A, 2 * kGranule);

  struct Expected {
    SIZE_T offset, size;
    DWORD state, protect;
  } expected[] = {
      {0, 4 * kGranule, MEM_RESERVE, 0},
      {4 * kGranule, 2 * kGranule, MEM_COMMIT, PAGE_READWRITE},
      {6 * kGranule, 10 * kGranule, MEM_RESERVE, 0},
  };
  for (const Expected& e : expected) {
    // Querying 100 bytes into each region checks that BaseAddress is rounded down to the region's
    // start rather than echoing the address asked for.
    MEMORY_BASIC_INFORMATION info = Query(At(base, e.offset + 100));
    EXPECT_EQ(info.BaseAddress, At(base, e.offset + 0)) << e.offset;
    EXPECT_EQ(info.AllocationBase, base);
    // Every region keeps the reservation's PAGE_NOACCESS as AllocationProtect, even the committed
    // one; reserved regions report Protect 0.
    EXPECT_EQ(info.AllocationProtect, DWORD(PAGE_NOACCESS));
    EXPECT_EQ(info.RegionSize, e.size - 0) << e.offset;
    EXPECT_EQ(info.State, e.state);
    EXPECT_EQ(info.Protect, e.protect);
    EXPECT_EQ(info.Type, DWORD(MEM_PRIVATE));
  }

  // Decommitted pages come back as zeros.
  EXPECT_TRUE(VirtualFree(At(base, 4 * kGranule), kGranule, MEM_DECOMMIT));
  // Only granule 4 was decommitted: after it is committed again it reads 0, while granule 5 still
  // holds 0x5A.
  EXPECT_EQ(Query(At(base, 4 * kGranule)).State, DWORD(MEM_RESERVE));
  VirtualAlloc(At(base, 4 * kGranule), kGranule, MEM_COMMIT, PAGE_READWRITE);
  EXPECT_EQ(*At(base, 4 * kGranule), 0);
  EXPECT_EQ(*At(base, 5 * kGranule), 0x5A);

  // MEM_RELEASE must name the allocation base: an address one granule into the reservation fails,
  // and the whole reservation is then freed from its base.
  EXPECT_FALSE(VirtualFree(At(base, kGranule), 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  MEMORY_BASIC_INFORMATION after = Query(base);
  EXPECT_NE(after.AllocationBase, base);
}

TEST(VirtualMemory, NeighbouringReservationsStayApart) {
  // Reserving and releasing four granules finds a free range, and two single-granule reservations
  // are then made side by side at its start.
  void* probe = VirtualAlloc(nullptr, 4 * kGranule, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(VirtualFree(probe, 0, MEM_RELEASE));
  void* first = VirtualAlloc(probe, kGranule, MEM_RESERVE, PAGE_NOACCESS);
  void* second = VirtualAlloc(At(probe, kGranule), kGranule, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(first, probe);
  ASSERT_EQ(second, At(probe, kGranule));
  // The two neighbours keep separate AllocationBase values, and the first one's region ends after
  // one granule instead of merging with the second.
  EXPECT_EQ(Query(first).AllocationBase, first);
  EXPECT_EQ(Query(first).RegionSize, kGranule);
  EXPECT_EQ(Query(second).AllocationBase, second);
  VirtualFree(first, 0, MEM_RELEASE);
  VirtualFree(second, 0, MEM_RELEASE);
}

TEST(VirtualMemory, AnAddressThatIsTakenIsNeverReplaced) {
  void* base = VirtualAlloc(nullptr, 4 * kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(base, nullptr);
  std::memset(base, 0x33, 4 * kGranule);
  // Reserving over a committed allocation fails with ERROR_INVALID_ADDRESS and leaves its bytes
  // unchanged.
  EXPECT_EQ(VirtualAlloc(At(base, kGranule), kGranule, MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(*At(base, kGranule), 0x33);

  // Memory this layer did not make is not replaced either.
  std::vector<char> foreign(16 * kGranule, 0x44);
  // The address is rounded down to a granule boundary after adding two granules, so it lands one
  // to two granules into the 16-granule heap buffer: data at 0x10008000 gives 0x10028000, then
  // 0x10020000.
  uintptr_t inside = (reinterpret_cast<uintptr_t>(foreign.data()) + 2 * kGranule) & ~uintptr_t(kGranule - 1);
  EXPECT_EQ(VirtualAlloc(reinterpret_cast<void*>(inside), kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE),
            nullptr);
  EXPECT_EQ(*reinterpret_cast<char*>(inside), 0x44);
  // The refused heap range still reports as committed read-write memory.
  MEMORY_BASIC_INFORMATION info = Query(reinterpret_cast<void*>(inside));
  EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
  EXPECT_EQ(info.Protect, DWORD(PAGE_READWRITE));
  VirtualFree(base, 0, MEM_RELEASE);
}

TEST(VirtualMemory, WalkCoversTheUserAddressSpace) {
  int onStack = 0;
  void* mine = VirtualAlloc(nullptr, kGranule, MEM_RESERVE, PAGE_NOACCESS);
  uintptr_t address = 0;
  bool sawStack = false, sawMine = false, sawFree = false;
  MEMORY_BASIC_INFORMATION info{};
  int regions = 0;
  // The walk starts at 0 and steps by RegionSize, so each region must begin exactly where the
  // previous one ended.
  while (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) == sizeof info) {
    ASSERT_EQ(reinterpret_cast<uintptr_t>(info.BaseAddress), address);
    ASSERT_GT(info.RegionSize, 0u);
    uintptr_t end = address + info.RegionSize;
    uintptr_t stack = reinterpret_cast<uintptr_t>(&onStack);
    if (stack >= address && stack < end) sawStack = info.State == MEM_COMMIT;
    if (info.BaseAddress == mine) sawMine = info.AllocationBase == mine && info.State == MEM_RESERVE;
    if (info.State == MEM_FREE) sawFree = true;
    address = end;
    // A cap of a million regions keeps the loop finite even if the map keeps growing.
    ASSERT_LT(++regions, 1000000);
  }
  EXPECT_TRUE(sawStack);
  EXPECT_TRUE(sawMine);
  EXPECT_TRUE(sawFree);
  // The walk ends when VirtualQuery fails with ERROR_INVALID_PARAMETER; an address at 2 to the
  // 56th also returns 0.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(uintptr_t(1) << 56), &info, sizeof info), 0u);
  VirtualFree(mine, 0, MEM_RELEASE);
}

// The fields are compared one by one, so the result depends only on these seven members.
bool SameRegion(const MEMORY_BASIC_INFORMATION& x, const MEMORY_BASIC_INFORMATION& y) {
  return x.BaseAddress == y.BaseAddress && x.AllocationBase == y.AllocationBase &&
         x.AllocationProtect == y.AllocationProtect && x.RegionSize == y.RegionSize && x.State == y.State &&
         x.Protect == y.Protect && x.Type == y.Type;
}

bool SameWalk(const std::vector<MEMORY_BASIC_INFORMATION>& x, const std::vector<MEMORY_BASIC_INFORMATION>& y) {
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), SameRegion);
}

TEST(VirtualMemory, SnapshotAnswersAsVirtualQueryDoes) {
  void* before = VirtualAlloc(nullptr, kGranule, MEM_RESERVE, PAGE_NOACCESS);
  auto walk = [](auto query, std::vector<MEMORY_BASIC_INFORMATION>* regions) {
    regions->clear();
    MEMORY_BASIC_INFORMATION info{};
    for (uintptr_t address = 0; query(reinterpret_cast<void*>(address), &info) == sizeof info;
         address += info.RegionSize) {
      regions->push_back(info);
      // A walk stops once it fills the reserved capacity, so push_back never reallocates while
      // memory is being walked.
      if (regions->size() == regions->capacity()) break;
    }
  };
  auto liveQuery = [](const void* p, MEMORY_BASIC_INFORMATION* info) { return VirtualQuery(p, info, sizeof *info); };
  // The C runtime (and a sanitizer's allocator) may map memory at any time:
  // the snapshot's walk is compared with VirtualQuery's walks just before
  // and after it, once those two agree. Room for the walks is taken first.
  std::vector<MEMORY_BASIC_INFORMATION> liveBefore, snapped, liveAfter;
  liveBefore.reserve(100000);
  snapped.reserve(100000);
  liveAfter.reserve(100000);
  bool steady = false;
  // Up to 20 attempts are made, each taking a fresh snapshot between two live walks; a snapshot
  // counts only when the walk before it and the walk after it match.
  for (int attempt = 0; attempt < 20 && !steady; ++attempt) {
    walk(liveQuery, &liveBefore);
    const AddressSpaceSnapshot snapshot;
    walk([&](const void* p, MEMORY_BASIC_INFORMATION* info) { return snapshot.Query(p, info, sizeof *info); },
         &snapped);
    walk(liveQuery, &liveAfter);
    steady = SameWalk(liveBefore, liveAfter);
  }
  ASSERT_TRUE(steady) << "the address map kept changing";
  EXPECT_TRUE(SameWalk(snapped, liveBefore));

  const AddressSpaceSnapshot snapshot;
  // This layer's own reservations are read as they stand, even those made
  // after the snapshot; and a bad query fails as VirtualQuery's does.
  void* after = VirtualAlloc(nullptr, kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  MEMORY_BASIC_INFORMATION info{};
  // A reservation made after the snapshot is still reported by it, with its current state and
  // size.
  ASSERT_EQ(snapshot.Query(after, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, after);
  EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
  EXPECT_EQ(info.RegionSize, kGranule);
  ASSERT_EQ(snapshot.Query(before, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, DWORD(MEM_RESERVE));
  EXPECT_EQ(snapshot.Query(reinterpret_cast<void*>(uintptr_t(1) << 56), &info, sizeof info), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A buffer one byte short of the structure makes the query return 0.
  EXPECT_EQ(snapshot.Query(before, &info, sizeof info - 1), 0u);
  VirtualFree(after, 0, MEM_RELEASE);
  VirtualFree(before, 0, MEM_RELEASE);
}

}  // namespace

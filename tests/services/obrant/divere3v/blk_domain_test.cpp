#include "services/obrant/divere3v/blk_domain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/services/obrant/divere3v/blk_domain_fixture.h"

namespace {

using vnf_test::DomainIsSound;
using vnf_test::DomainMemory;

class BlkDomainTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory_.usable()); }
  BlkDomain* Create(SIZE_T bytes, SIZE_T offset = 0) {
    BlkDomain* domain = BlkCreateDomainDefault(memory_.at(offset), bytes);
    EXPECT_NE(domain, nullptr);
    return domain;
  }
  unsigned long long FreeBytes(BlkDomain* domain) { return BlkCountDomain(domain).freeBytes; }

  DomainMemory memory_{SIZE_T(8) << 20};
};

TEST_F(BlkDomainTest, CreationNeedsTwelveKilobytes) {
  EXPECT_EQ(BlkCreateDomainDefault(memory_.at(0), 12287), nullptr);
  BlkDomain* domain = BlkCreateDomainDefault(memory_.at(0), 12288);
  ASSERT_NE(domain, nullptr);
  EXPECT_TRUE(DomainIsSound(domain));
  BlkDomainCounts counts = BlkCountDomain(domain);
  EXPECT_EQ(counts.regions, 1u);
  EXPECT_EQ(counts.activePools, 2u);
  EXPECT_GT(counts.freeBytes, 0u);
  // Every unaligned start gives the same sound layout.
  for (SIZE_T shift = 1; shift < 8; ++shift)
    EXPECT_TRUE(DomainIsSound(BlkCreateDomainDefault(memory_.at(65536 * shift + shift), 12288))) << shift;
  EXPECT_EQ(BlkCreateDomain(nullptr, 65536, 64, 25), nullptr);
}

TEST_F(BlkDomainTest, BlockSizesAndTheSmallBlockBoundary) {
  BlkDomain* domain = Create(65536);
  // Chunks of the default domain hold 25 blocks behind a 24-byte header.
  struct Case {
    SIZE_T asked;
    SIZE_T block;
    unsigned long long taken;  // bytes the first such block takes from the free ranges
  } cases[] = {{0, 8, 25 * 8 + 24}, {1, 8, 0}, {4, 8, 0}, {5, 16, 25 * 16 + 24},
               {64, 72, 25 * 72 + 24}, {68, 72, 0}, {69, 80, 80}, {1000, 1008, 1008}};
  for (const Case& c : cases) {
    unsigned long long before = FreeBytes(domain);
    void* p = BlkAlloc(domain, c.asked);
    ASSERT_NE(p, nullptr) << c.asked;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(BlkBlockSize(p, TRUE), c.block) << c.asked;
    EXPECT_EQ(BlkBlockSize(p, FALSE), c.block - 4) << c.asked;
    EXPECT_EQ(before - FreeBytes(domain), c.taken) << c.asked;
    EXPECT_EQ(BlkContains(domain, p), 1);
    EXPECT_TRUE(DomainIsSound(domain)) << c.asked;
  }
  EXPECT_EQ(BlkBlockSize(nullptr, TRUE), 0u);
}

TEST_F(BlkDomainTest, LastSmallBlockOfAChunkReturnsTheChunk) {
  BlkDomain* domain = Create(65536);
  BlkDomainCounts start = BlkCountDomain(domain);
  std::vector<void*> blocks;
  for (int i = 0; i < 26; ++i) blocks.push_back(BlkAlloc(domain, 20));  // two chunks of 24-byte blocks
  EXPECT_EQ(start.freeBytes - FreeBytes(domain), 2u * (25 * 24 + 24));
  for (void* p : blocks) {
    EXPECT_EQ(BlkFree(domain, p), 0);
    EXPECT_TRUE(DomainIsSound(domain));
  }
  BlkDomainCounts end = BlkCountDomain(domain);
  EXPECT_EQ(end.freeBytes, start.freeBytes);
  EXPECT_EQ(end.freeRanges, start.freeRanges);
  // A freed small block is handed out again before the chunk grows.
  void* a = BlkAlloc(domain, 20);
  void* b = BlkAlloc(domain, 20);
  EXPECT_EQ(BlkFree(domain, a), 0);
  EXPECT_EQ(BlkAlloc(domain, 20), a);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 24);
}

TEST_F(BlkDomainTest, FreesMergeWithTheirNeighbours) {
  BlkDomain* domain = Create(65536);
  void* p[5];
  for (void*& q : p) q = BlkAlloc(domain, 200);
  unsigned ranges = BlkCountDomain(domain).freeRanges;
  // Two adjacent frees make one range.
  EXPECT_EQ(BlkFree(domain, p[1]), 0);
  EXPECT_EQ(BlkCountDomain(domain).freeRanges, ranges + 1);
  EXPECT_EQ(BlkFree(domain, p[2]), 0);
  EXPECT_EQ(BlkCountDomain(domain).freeRanges, ranges + 1);
  // A free between two free ranges leaves one descriptor for all three.
  EXPECT_EQ(BlkFree(domain, p[0]), 0);
  EXPECT_EQ(BlkFree(domain, p[4]), 0);  // merges with the rest of the region
  EXPECT_EQ(BlkCountDomain(domain).freeRanges, ranges + 1);
  EXPECT_EQ(BlkFree(domain, p[3]), 0);
  EXPECT_EQ(BlkCountDomain(domain).freeRanges, ranges);
  EXPECT_TRUE(DomainIsSound(domain));
  // The merged space serves one block of all five.
  EXPECT_EQ(BlkAlloc(domain, 5 * 208 - 4), p[0]);
}

TEST_F(BlkDomainTest, ReallocInPlaceAndByMoving) {
  BlkDomain* domain = Create(65536);
  char* big = static_cast<char*>(BlkAlloc(domain, 1000));
  char* after = static_cast<char*>(BlkAlloc(domain, 100));
  for (int i = 0; i < 1000; ++i) big[i] = char(i);
  unsigned long long before = FreeBytes(domain);
  // Shrinking keeps the pointer and frees the tail.
  EXPECT_EQ(BlkRealloc(domain, big, 500), big);
  EXPECT_EQ(BlkBlockSize(big, TRUE), 504u);
  EXPECT_EQ(FreeBytes(domain) - before, 504u);
  // Growing into the tail that was freed stays in place.
  EXPECT_EQ(BlkRealloc(domain, big, 800), big);
  EXPECT_EQ(BlkBlockSize(big, TRUE), 808u);
  // A shrink that leaves no room for a range keeps the block as it was.
  EXPECT_EQ(BlkRealloc(domain, big, 802), big);
  EXPECT_EQ(BlkBlockSize(big, TRUE), 808u);
  // Past the next block it moves, with the payload.
  char* moved = static_cast<char*>(BlkRealloc(domain, big, 4000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, big);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(moved[i], char(i)) << i;
  EXPECT_EQ(BlkBlockSize(moved, TRUE), 4008u);
  EXPECT_TRUE(DomainIsSound(domain));
  // A small block keeps its pointer and size while its class holds the size.
  char* small = static_cast<char*>(BlkAlloc(domain, 40));
  EXPECT_EQ(BlkRealloc(domain, small, 10), small);
  EXPECT_EQ(BlkRealloc(domain, small, 44), small);
  EXPECT_EQ(BlkBlockSize(small, TRUE), 48u);
  std::memcpy(small, "0123456789", 10);
  char* grown = static_cast<char*>(BlkRealloc(domain, small, 300));
  ASSERT_NE(grown, small);
  EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
  EXPECT_EQ(BlkRealloc(domain, nullptr, 16) != nullptr, true);
  EXPECT_EQ(BlkFree(domain, after), 0);
  EXPECT_TRUE(DomainIsSound(domain));
}

TEST_F(BlkDomainTest, SizesBeyondTheBlockFieldsFail) {
  BlkDomain* domain = Create(65536);
  void* p = BlkAlloc(domain, 100);
  unsigned long long before = FreeBytes(domain);
  for (SIZE_T size : {SIZE_T(0xFFFFFFFFu), SIZE_T(0xFFFFFFFCu), SIZE_T(0xFFFFFFF9u), SIZE_T(1) << 32,
                      ~SIZE_T(0), ~SIZE_T(0) - 3}) {
    EXPECT_EQ(BlkAlloc(domain, size), nullptr) << size;
    EXPECT_EQ(BlkRealloc(domain, p, size), nullptr) << size;
  }
  EXPECT_EQ(BlkBlockSize(p, TRUE), 104u);
  EXPECT_EQ(FreeBytes(domain), before);
  EXPECT_TRUE(DomainIsSound(domain));
}

TEST_F(BlkDomainTest, RegionsJoinNeighboursAndRefuseOverlaps) {
  const SIZE_T kFirst = 65536;
  BlkDomain* domain = Create(kFirst);
  unsigned long long free0 = FreeBytes(domain);
  // Continuing the last region extends it.
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(kFirst), 4096), 0);
  EXPECT_EQ(BlkCountDomain(domain).regions, 1u);
  EXPECT_EQ(FreeBytes(domain), free0 + 4096);
  EXPECT_TRUE(DomainIsSound(domain));
  // Overlaps, tiny ranges and ranges outside the window are refused.
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(kFirst), 4096), -1);
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(100), 4096), -1);
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(kFirst + 8192), 47), -1);
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(0) + (uintptr_t(1) << 32), 4096), -1);
  EXPECT_EQ(BlkAddRegion(nullptr, memory_.at(kFirst + 8192), 4096), -1);
  // A separate region above, then one that reaches it, then one that bridges
  // the gap below: the three become one.
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(kFirst + 40960), 8192), 0);
  EXPECT_EQ(BlkCountDomain(domain).regions, 2u);
  EXPECT_TRUE(DomainIsSound(domain));
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(kFirst + 32768), 8192), 0);
  EXPECT_EQ(BlkCountDomain(domain).regions, 2u);
  EXPECT_TRUE(DomainIsSound(domain));
  EXPECT_EQ(BlkAddRegion(domain, memory_.at(kFirst + 4096), 32768 - 4096), 0);
  EXPECT_EQ(BlkCountDomain(domain).regions, 1u);
  EXPECT_TRUE(DomainIsSound(domain));
  // One allocation spans what were three regions.
  void* wide = BlkAlloc(domain, 40000);
  ASSERT_NE(wide, nullptr);
  EXPECT_TRUE(DomainIsSound(domain));
  // Regions below the first, and many apart, keep the tree balanced.
  for (int i = 0; i < 40; ++i) {
    SIZE_T at = SIZE_T(1) << 20;
    at += SIZE_T((i * 7919) % 40) * 8192;
    ASSERT_EQ(BlkAddRegion(domain, memory_.at(at), 4096 + (i % 3) * 8), 0) << i;
    ASSERT_TRUE(DomainIsSound(domain)) << i;
  }
  EXPECT_EQ(BlkCountDomain(domain).regions, 41u);
  EXPECT_EQ(BlkContains(domain, memory_.at((SIZE_T(1) << 20) + 100)), 1);
  EXPECT_EQ(BlkContains(domain, memory_.at((SIZE_T(1) << 20) + 5000)), 0);
}

TEST_F(BlkDomainTest, PointersThatAreNoBlocksAreRefusedSilently) {
  BlkDomain* domain = Create(65536);
  BlkDomain* other = BlkCreateDomainDefault(memory_.at(1 << 20), 65536);
  ASSERT_NE(other, nullptr);
  char* foreign = static_cast<char*>(BlkAlloc(other, 100));
  char* p = static_cast<char*>(BlkAlloc(domain, 100));
  char local[16];
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(BlkFree(domain, foreign), -1);
  EXPECT_EQ(BlkFree(domain, local + 8), -1);
  EXPECT_EQ(BlkRealloc(domain, foreign, 10), nullptr);
  EXPECT_EQ(BlkFree(domain, p + 8), -1);
  EXPECT_EQ(BlkFree(domain, p), 0);
  EXPECT_EQ(BlkFree(domain, p), -1);  // twice
  EXPECT_EQ(BlkRealloc(domain, p, 10), nullptr);
  EXPECT_EQ(BlkFree(domain, nullptr), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(BlkBlockSize(foreign, TRUE), 104u);
  EXPECT_TRUE(DomainIsSound(domain));
  EXPECT_TRUE(DomainIsSound(other));
}

TEST_F(BlkDomainTest, BadMagicIsRefused) {
  alignas(8) char junk[256] = {};
  BlkDomain* bad = reinterpret_cast<BlkDomain*>(junk + 4);
  EXPECT_EQ(BlkAlloc(bad, 10), nullptr);
  EXPECT_EQ(BlkRealloc(bad, nullptr, 10), nullptr);
  EXPECT_EQ(BlkFree(bad, junk), -1);
  EXPECT_EQ(BlkAddRegion(bad, memory_.at(0), 4096), -1);
  EXPECT_EQ(BlkSetGrowCallback(bad, nullptr), reinterpret_cast<BlkGrowCallback>(-1));
  EXPECT_EQ(BlkContains(bad, junk), 0);
}

// The domain asks its callback for memory and takes what it adds.
struct GrowSource {
  char* next;
  char* end;
  int calls;
  SIZE_T lastBytes;
  int lastFlag;
};
GrowSource g_source;

int AddFromSource(BlkDomain* domain, SIZE_T bytes, int flag) {
  ++g_source.calls;
  g_source.lastBytes = bytes;
  g_source.lastFlag = flag;
  SIZE_T step = (bytes + 16383) & ~SIZE_T(16383);
  if (g_source.next + step > g_source.end) return 0;
  if (BlkAddRegion(domain, g_source.next, step) != 0) return 0;
  g_source.next += step;
  return 1;
}

TEST_F(BlkDomainTest, GrowCallbackSuppliesMemory) {
  BlkDomain* domain = Create(16384);
  g_source = {memory_.at(16384), memory_.at(SIZE_T(1) << 20), 0, 0, 0};
  EXPECT_EQ(BlkSetGrowCallback(domain, AddFromSource), nullptr);
  void* big = BlkAlloc(domain, 100000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(g_source.lastBytes, SIZE_T(100008 + 40));
  EXPECT_EQ(g_source.lastFlag, 0);
  EXPECT_EQ(BlkCountDomain(domain).regions, 1u);  // the callback's memory continues the region
  EXPECT_TRUE(DomainIsSound(domain));
  // A callback that adds nothing ends the request.
  int calls = g_source.calls;
  EXPECT_EQ(BlkAlloc(domain, SIZE_T(2) << 20), nullptr);
  EXPECT_EQ(g_source.calls, calls + 1);
  EXPECT_EQ(BlkSetGrowCallback(domain, nullptr), AddFromSource);
  EXPECT_EQ(BlkAlloc(domain, 1 << 20), nullptr);
  EXPECT_TRUE(DomainIsSound(domain));
}

// Many separate free ranges outgrow the first descriptor page: new pools are
// carved, and they go again as the ranges merge.
TEST_F(BlkDomainTest, DescriptorPoolsGrowAndShrinkWithTheFreeRanges) {
  BlkDomain* domain = Create(SIZE_T(4) << 20);
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) blocks.push_back(BlkAlloc(domain, 100 + (i % 5) * 8));
  for (size_t i = 0; i < blocks.size(); i += 2) {
    ASSERT_EQ(BlkFree(domain, blocks[i]), 0) << i;
    if (i % 64 == 0) {
      ASSERT_TRUE(DomainIsSound(domain)) << i;
    }
  }
  ASSERT_TRUE(DomainIsSound(domain));
  BlkDomainCounts spread = BlkCountDomain(domain);
  EXPECT_GE(spread.freeRanges, 1500u);
  EXPECT_GE(spread.activePools, 2u + 1500 / 170);
  for (size_t i = 1; i < blocks.size(); i += 2) {
    ASSERT_EQ(BlkFree(domain, blocks[i]), 0) << i;
    if (i % 64 == 1) {
      ASSERT_TRUE(DomainIsSound(domain)) << i;
    }
  }
  ASSERT_TRUE(DomainIsSound(domain));
  // Only the pages of the pools (kept, or spare for later pools) still split
  // the free memory.
  BlkDomainCounts merged = BlkCountDomain(domain);
  EXPECT_LT(merged.activePools, spread.activePools);
  EXPECT_GT(merged.sparePools, 0u);
  EXPECT_LE(merged.freeRanges, 1u + merged.activePools + merged.sparePools);
  void* whole = BlkAlloc(domain, 1 << 20);
  EXPECT_NE(whole, nullptr);
  EXPECT_TRUE(DomainIsSound(domain));
}

}  // namespace

namespace {

// With no memory left for another pool, descriptors come from the overflow
// pool or, at the last, from giving up a free range: every free still
// succeeds and the domain stays sound.
TEST_F(BlkDomainTest, DescriptorsRunOutWithoutRoomForAnotherPool) {
  for (SIZE_T smallMax : {SIZE_T(0), SIZE_T(64)}) {
    BlkDomain* domain = BlkCreateDomain(memory_.at(smallMax * 65536), 16384, smallMax, 25);
    ASSERT_NE(domain, nullptr);
    std::vector<void*> blocks;
    // With small blocks, one chunk of the largest class keeps free blocks.
    void* keep = smallMax != 0 ? BlkAlloc(domain, 68) : nullptr;
    for (void* p; (p = BlkAlloc(domain, smallMax != 0 ? 76 : 1)) != nullptr;) blocks.push_back(p);
    ASSERT_GT(blocks.size(), 100u);
    for (size_t i = 0; i < blocks.size(); i += 2) {
      ASSERT_EQ(BlkFree(domain, blocks[i]), 0) << smallMax << " " << i;
      ASSERT_TRUE(DomainIsSound(domain)) << smallMax << " " << i;
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
      ASSERT_EQ(BlkFree(domain, blocks[i]), 0) << smallMax << " " << i;
      ASSERT_TRUE(DomainIsSound(domain)) << smallMax << " " << i;
    }
    EXPECT_EQ(BlkFree(domain, keep), 0);
    // Ranges given up stay out of use; the rest is whole again.
    BlkDomainCounts counts = BlkCountDomain(domain);
    EXPECT_LE(counts.freeRanges, 3u) << smallMax;
    EXPECT_NE(BlkAlloc(domain, 512), nullptr) << smallMax;
    EXPECT_TRUE(DomainIsSound(domain));
  }
}

}  // namespace

// A long random run of allocations, frees and reallocations against a model
// of what each block must hold, with the whole domain checked after every
// step: overruns inside domain memory are invisible to memory checkers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "tests/services/obrant/divere3v/blk_domain_fixture.h"

namespace {

using vnf_test::DomainIsSound;
using vnf_test::DomainMemory;

// Hands out regions to the domain from one stretch of memory, bump style, through the grow
// callback.
struct Source {
  char* next;
  char* end;
  bool skipOne;  // leave a gap, so that some regions stay apart
};
// The state is global because the grow callback gets only the domain, a byte count and a flag;
// each test reset sets it again before installing the callback.
Source g_source;

int AddRegionFromSource(BlkDomain* domain, SIZE_T bytes, int) {
  // Rounds the request up to a multiple of 16384: 20000 becomes 32768, and 16384 stays 16384.
  SIZE_T step = (bytes + 16383) & ~SIZE_T(16383);
  // When set, 16384 bytes are skipped before the region. The flag flips on every call, so every
  // other region lies apart from the one before it.
  if (g_source.skipOne) g_source.next += 16384;
  g_source.skipOne = !g_source.skipOne;
  // Returning 0 when the stretch is used up or the region is refused tells the domain nothing was
  // added.
  if (g_source.next + step > g_source.end) return 0;
  if (BlkAddRegion(domain, g_source.next, step) != 0) return 0;
  g_source.next += step;
  return 1;
}

// Model of one live block: the size that was asked for, and the byte its fill pattern starts at.
struct Block {
  SIZE_T size;
  unsigned char fill;
};

// Byte i must be fill + i modulo 256, so a shifted or overwritten byte breaks the pattern.
bool Holds(const void* p, const Block& b) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  for (SIZE_T i = 0; i < b.size; ++i)
    if (bytes[i] != (unsigned char)(b.fill + i)) return false;
  return true;
}

void Fill(void* p, const Block& b) {
  unsigned char* bytes = static_cast<unsigned char*>(p);
  for (SIZE_T i = 0; i < b.size; ++i) bytes[i] = (unsigned char)(b.fill + i);
}

SIZE_T RandomSize(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: case 1: case 2: return rng() % 73;
    case 3: case 4: return 69 + rng() % 600;
    case 5: return 600 + rng() % 5000;
    case 6: return rng() % 40000;
    default: return 60000 + rng() % 90000;
  }
}

class BlkDomainRandomTest : public ::testing::TestWithParam<int> {};

TEST_P(BlkDomainRandomTest, MatchesTheModelAfterEveryStep) {
  DomainMemory memory(SIZE_T(96) << 20);
  ASSERT_TRUE(memory.usable());
  const int seed = GetParam();
  std::mt19937 rng(seed);
  // Domains with and without small blocks, in one region or growing.
  SIZE_T smallMax = seed % 3 == 2 ? 0 : (seed % 3 == 1 ? 200 : 64);
  BlkDomain* domain = BlkCreateDomain(memory.at(8), 65536 * (1 + seed % 4), smallMax, 25);
  ASSERT_NE(domain, nullptr);
  // Grown regions come from 1 MiB up to 96 MiB, above the first region; even seeds start with a
  // gap.
  g_source = {memory.at(SIZE_T(1) << 20), memory.at(SIZE_T(96) << 20), seed % 2 == 0};
  BlkSetGrowCallback(domain, AddRegionFromSource);

  std::map<uintptr_t, Block> live;
  for (int step = 0; step < 6000; ++step) {
    unsigned op = rng() % 10;
    // Allocates when nothing is live or op is 0..3; op 4..6 frees and op 7..9 reallocates.
    if (live.empty() || op < 4) {
      Block b{RandomSize(rng), (unsigned char)rng()};
      void* p = BlkAlloc(domain, b.size);
      ASSERT_NE(p, nullptr) << "step " << step << " size " << b.size;
      // A zero-byte request must still get at least one usable byte.
      ASSERT_GE(BlkBlockSize(p, FALSE), b.size ? b.size : 1);
      // A live address handed out again would mean the domain gave one block twice.
      ASSERT_EQ(live.count(reinterpret_cast<uintptr_t>(p)), 0u);
      Fill(p, b);
      live[reinterpret_cast<uintptr_t>(p)] = b;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      void* p = reinterpret_cast<void*>(it->first);
      // The contents are checked before a free or realloc, so an overrun from a neighbour is
      // caught here.
      ASSERT_TRUE(Holds(p, it->second)) << "step " << step;
      if (op < 7) {
        ASSERT_EQ(BlkFree(domain, p), 0) << "step " << step;
        live.erase(it);
      } else {
        Block b = it->second;
        // Half the time the block grows by 0..63 bytes, so that in-place growth gets exercised.
        SIZE_T size = rng() % 2 ? RandomSize(rng) : b.size + rng() % 64;
        void* q = BlkRealloc(domain, p, size);
        ASSERT_NE(q, nullptr) << "step " << step;
        // Only the smaller of the old and new sizes has to survive the move: shrinking 300 to 100
        // keeps 100 bytes.
        Block kept{size < b.size ? size : b.size, b.fill};
        ASSERT_TRUE(Holds(q, kept)) << "step " << step;
        live.erase(it);
        // A fresh fill keeps stale bytes left at the old address from passing as the new contents.
        Block now{size, (unsigned char)rng()};
        Fill(q, now);
        live[reinterpret_cast<uintptr_t>(q)] = now;
      }
    }
    ASSERT_TRUE(DomainIsSound(domain)) << "step " << step;
    // Every 500 steps, step 0 included, the map is walked in address order, and each block must
    // start at or after the end of the one before it.
    if (step % 500 == 0) {
      uintptr_t end = 0;
      for (const auto& [address, block] : live) {
        ASSERT_GE(address, end) << "blocks overlap at step " << step;
        end = address + block.size;
        ASSERT_TRUE(Holds(reinterpret_cast<void*>(address), block)) << "step " << step;
      }
    }
  }
  // Every remaining block is checked and freed, and then the emptied domain must still be sound.
  for (const auto& [address, block] : live) {
    ASSERT_TRUE(Holds(reinterpret_cast<void*>(address), block));
    ASSERT_EQ(BlkFree(domain, reinterpret_cast<void*>(address)), 0);
  }
  EXPECT_TRUE(DomainIsSound(domain));
}

// Range(1, 7) runs seeds 1 to 6, which covers every combination of seed % 2 and seed % 3 with seed
// % 4 varying.
INSTANTIATE_TEST_SUITE_P(Seeds, BlkDomainRandomTest, ::testing::Range(1, 7));

}  // namespace

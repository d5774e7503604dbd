#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/section_totals.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3000;

// Each thread keeps a window of live blocks, freeing one at random for every
// block it allocates and writing its own byte pattern into each block, so
// that two threads handed the same memory would be seen.
void Churn(IMemAllocator* shared, IMemAllocator* own, unsigned seed, bool* intact) {
  struct Block {
    IMemAllocator* from;
    unsigned char* p;
    ULONG size;
  };
  std::mt19937 random(seed);
  std::vector<Block> live;
  const unsigned char mark = static_cast<unsigned char>(seed);
  for (int round = 0; round < kRounds; ++round) {
    IMemAllocator* a = round % 4 == 0 ? own : shared;
    ULONG size = 16 + random() % 2048;
    auto* p = static_cast<unsigned char*>(a->Alloc(size));
    if (p == nullptr) continue;
    std::memset(p, mark, size);
    live.push_back({a, p, size});
    if (round % 97 == 0) shared->Compact();
    if (live.size() > 64) {
      size_t victim = random() % live.size();
      const Block& b = live[victim];
      for (ULONG i = 0; i < b.size; ++i)
        if (b.p[i] != mark) *intact = false;
      b.from->Free(b.p);
      live[victim] = live.back();
      live.pop_back();
    }
  }
  for (const Block& b : live) b.from->Free(b.p);
}

TEST(JMemAllocatorThreads, SeveralThreadsShareOneAllocator) {
  // The sections of the allocators that earlier tests of the process keep.
  const ULONGLONG sectionBytesBefore = TotalSectionBytes.load();
  auto* shared = new JMemAllocator(2097152, "TSAN");
  std::vector<JMemAllocator*> own;
  std::vector<std::thread> threads;
  bool intact[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    own.push_back(new JMemAllocator(65536, nullptr));
    intact[t] = true;
  }
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Churn, shared, own[size_t(t)], unsigned(t + 1), &intact[t]);
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(intact[t]) << t;
    EXPECT_EQ(own[size_t(t)]->Validate(), 0);
    EXPECT_EQ(own[size_t(t)]->bytesInUse(), 0u);
    own[size_t(t)]->Release();
  }
  EXPECT_GE(shared->Validate(), 0);
  EXPECT_EQ(shared->bytesInUse(), 0u);
  shared->Compact();
  EXPECT_GE(shared->Validate(), 0);
  shared->Release();
  EXPECT_EQ(TotalSectionBytes.load(), sectionBytesBefore);
}

}  // namespace

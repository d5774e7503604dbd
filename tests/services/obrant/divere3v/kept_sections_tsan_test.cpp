// Allocators on several threads giving sections back and taking kept ones at
// once, while idle ones go back: every section that a thread holds is its
// own, and the counts come out whole.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/kept_sections.h"
#include "services/obrant/divere3v/section_totals.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 30;
constexpr ULONG kSection = 262144;

TEST(KeptSectionsThreads, SectionsMoveBetweenThreadsWhole) {
  ReleaseKeptSections();
  const ULONGLONG live = TotalSectionBytes.load();
  std::vector<int> wrong(kThreads, 0);
  // Allocators enter and leave the allocator registry, which their users
  // serialize; their sections are made, kept and taken at once.
  std::mutex registry;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        JMemAllocator* allocator = nullptr;
        {
          std::lock_guard<std::mutex> lock(registry);
          allocator = new JMemAllocator(kSection, "THREADS");
        }
        // Three sections, each filled with this thread's and round's mark.
        std::vector<unsigned char*> blocks;
        for (int k = 0; k < 3; ++k) {
          auto* block = static_cast<unsigned char*>(allocator->Alloc(kSection / 2));
          if (block == nullptr) {
            ++wrong[size_t(t)];
            continue;
          }
          std::memset(block, t * 64 + round, kSection / 2);
          blocks.push_back(block);
        }
        for (unsigned char* block : blocks)
          for (ULONG i = 0; i < kSection / 2; i += 4096)
            if (block[i] != (t * 64 + round) % 256) ++wrong[size_t(t)];
        if (round % 7 == 3) TrimKeptSections();
        // All but the first section go back here, the first with the
        // allocator.
        for (unsigned char* block : blocks) allocator->Free(block);
        allocator->HeapMinimize();
        std::lock_guard<std::mutex> lock(registry);
        allocator->Release();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
  EXPECT_EQ(TotalSectionBytes.load(), live);
  EXPECT_LE(KeptSectionBytes(), ULONGLONG(kThreads) * 3 * kSection);
  ReleaseKeptSections();
  EXPECT_EQ(KeptSectionBytes(), 0u);
}

}  // namespace

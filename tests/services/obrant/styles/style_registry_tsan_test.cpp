// The registry's lock covers the pool, the id map and the id counter:
// threads that create, look up and release styles at once must neither race
// nor see a released entry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "services/obrant/styles/style_registry.h"

namespace {

TEST(StyleRegistryThreads, CreateLookupAndReleaseConcurrently) {
  StyleRegistry registry;
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<ULONG> lastId{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MaterialRecord record;
      for (int i = 0; i < kRounds; ++i) {
        // Two distinct materials per thread, so sets are shared and pooled.
        record.shininess = float((t + i) % 2) * 0.5f;
        StyleEntry* entry = registry.CreateStyle(nullptr, ULONG(i), "style", kStyleMaterialFromRecord, &record);
        if (entry == nullptr) {
          ++failures;
          continue;
        }
        lastId.store(entry->globalId);
        if (registry.Lookup(entry->globalId) != entry) ++failures;
        // Another thread's recent id, whose entry may be going at this moment:
        // the map is read under the lock (the pointer is not used).
        registry.Lookup(lastId.load());
        registry.ReleaseEntry(entry);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(ULONG(kThreads * kRounds + 1), registry.nextGlobalId());
  EXPECT_EQ(0u, registry.poolCount());
}

}  // namespace

// The GRAPHIC thread arenas: each thread that makes render caches allocates
// from an arena of its own, the blocks of an arena are freed on whatever
// thread releases their cache, and the arena of a thread that has ended
// serves the next thread while blocks of its first thread are still being
// freed elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/render_cache.h"
#include "tests/support/render_cache_writer.h"

namespace {

// Graphic handles are made and released without a lock, as the readers do:
// the instance count is atomic.
Graphic* MakeLocalGraphic() { return new Graphic(0, nullptr, TRUE); }

void ReleaseGraphic(Graphic* graphic) { graphic->Release(); }

JMemAllocator* AllocatorOf(Graphic* graphic) {
  return static_cast<JMemAllocator*>(graphic->localCache()->allocator());
}

TEST(GraphicArenas, AnEndedThreadsArenaServesTheNextWhileItsBlocksAreFreedElsewhere) {
  const std::vector<uint8_t> file = vnf_test::RenderCacheDocument().Cache(1, vnf_test::FullCache()).Build();
  Graphic* first = nullptr;
  JMemAllocator* firstArena = nullptr;
  std::thread([&] {
    vnf_test::OpenedDocument document = vnf_test::OpenDocument(file);
    first = MakeLocalGraphic();
    firstArena = AllocatorOf(first);
    EXPECT_EQ(S_OK, first->Load(document.display.Get(), 1, 127, 0x30));
  }).join();
  ASSERT_NE(nullptr, firstArena);
  EXPECT_NE(GraphicAllocator, firstArena);
  EXPECT_STREQ("GRAPHIC", firstArena->mapName());
  EXPECT_GT(firstArena->bytesInUse(), 0u);

  constexpr int kLoads = 6;
  JMemAllocator* secondArena = nullptr;
  int loaded = 0;
  std::thread second([&] {
    vnf_test::OpenedDocument document = vnf_test::OpenDocument(file);
    Graphic* graphic = MakeLocalGraphic();
    secondArena = AllocatorOf(graphic);
    // Every Load gives back the blocks of the one before.
    for (int i = 0; i < kLoads; ++i)
      if (graphic->Load(document.display.Get(), 1, 127, 0x30) == S_OK) ++loaded;
    ReleaseGraphic(graphic);
  });
  // The first cache's blocks go back to their arena on this thread while
  // the second thread allocates in it.
  ReleaseGraphic(first);
  second.join();
  EXPECT_EQ(firstArena, secondArena);
  EXPECT_EQ(kLoads, loaded);
  EXPECT_EQ(0u, firstArena->bytesInUse());
  EXPECT_EQ(0, firstArena->Validate());
}

TEST(GraphicArenas, ThreadsAtOnceGetArenasOfTheirOwnWithMappedSections) {
  constexpr int kThreads = 4;
  // More than a section holds: each arena makes a second section while the
  // others make theirs.
  constexpr ULONG kBlockBytes = 3 * 1048576;
  constexpr int kBlocks = 4;
  std::vector<JMemAllocator*> arenas(kThreads, nullptr);
  std::vector<std::vector<void*>> blocks(kThreads);
  std::vector<Graphic*> holders(kThreads, nullptr);
  std::atomic<int> holding{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // A live handle keeps the arenas from going with the last Graphic.
      holders[t] = MakeLocalGraphic();
      arenas[t] = AllocatorOf(holders[t]);
      // No thread ends, giving its arena back, before every thread has one.
      ++holding;
      while (holding.load() < kThreads) std::this_thread::yield();
      for (int b = 0; b < kBlocks; ++b) blocks[t].push_back(arenas[t]->Alloc(kBlockBytes));
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<JMemAllocator*>(arenas.begin(), arenas.end()).size(), size_t(kThreads));
  // Sections placed top-down at once never collide on one address.
  EXPECT_FALSE(IsConservativeMode());
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_NE(nullptr, arenas[t]);
    EXPECT_NE(GraphicAllocator, arenas[t]);
    // A name that two arenas had both tried would have left one of them a
    // heap section.
    for (const MemorySection* s = arenas[t]->firstSection(); s != nullptr; s = s->next)
      EXPECT_NE(nullptr, s->mapping);
    for (void* block : blocks[t]) EXPECT_NE(nullptr, block);
  }
  // Each arena's blocks are freed on another thread than the one that took
  // them, every arena at once.
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const int other = (t + 1) % kThreads;
      for (void* block : blocks[other]) arenas[other]->Free(block);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0u, arenas[t]->bytesInUse()) << t;
    ReleaseGraphic(holders[t]);
  }
}

}  // namespace

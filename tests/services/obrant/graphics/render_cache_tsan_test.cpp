// Render-cache loads on several threads: each load holds the geometry lock
// for its whole run, so the shared "GDATA" scratch and the element pools see
// one reader at a time, and every cache gets its own geometry.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/render_cache.h"
#include "tests/support/render_cache_writer.h"

namespace {

constexpr int kThreads = 4;
constexpr int kLoadsPerThread = 8;

TEST(RenderCacheThreads, LoadsOnSeveralThreadsKeepTheirGeometry) {
  std::vector<std::vector<uint8_t>> files;
  for (int t = 0; t < kThreads; ++t) {
    RenderCacheDescription cache = vnf_test::FullCache();
    for (GeometryStreamDescription& stream : cache.streams)
      for (FaceDescription& face : stream.faces) {
        face.faceId += 100 * ULONG(t);
        for (StripDescription& strip : face.strips) strip.edgeFlags.assign(strip.positions.size(), 3);
      }
    files.push_back(vnf_test::RenderCacheDocument().Cache(1, cache).Build());
  }
  const ULONGLONG baseline = GraphicAllocator->bytesInUse();
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      vnf_test::OpenedDocument document = vnf_test::OpenDocument(files[t]);
      for (int i = 0; i < kLoadsPerThread; ++i) {
        RenderCache cache;
        cache.SetAllocator(GraphicAllocator);
        if (cache.Load(document.display.Get(), 1, 127, 0x30) != S_OK) continue;
        const RenderCacheLevel* level = cache.LevelOfDetail(1);
        if (level->t1List != nullptr && level->t1List->id == 12u + 100 * ULONG(t) && level->edgeLineList != nullptr)
          ++good[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kLoadsPerThread, good[t]) << t;
  EXPECT_EQ(baseline, GraphicAllocator->bytesInUse());
}

}  // namespace

// Graphic handles on several threads, made, loaded, walked and released
// without the geometry lock: the instance count is atomic, and the
// render-cache registry, the element pools and the allocators lock
// themselves.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "tests/support/render_cache_writer.h"

namespace {

constexpr int kThreads = 4;
constexpr int kBodiesPerThread = 8;

TEST(GraphicThreads, HandlesOnSeveralThreadsWalkTheirOwnStrips) {
  std::vector<std::vector<uint8_t>> files;
  for (int t = 0; t < kThreads; ++t) {
    RenderCacheDescription cache = vnf_test::FullCache();
    for (GeometryStreamDescription& stream : cache.streams)
      for (FaceDescription& face : stream.faces) face.faceId += 100 * ULONG(t);
    files.push_back(vnf_test::RenderCacheDocument().Cache(1, cache).Build());
  }
  const ULONG instances = Graphic::InstanceCount();
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      vnf_test::OpenedDocument document = vnf_test::OpenDocument(files[t]);
      for (int i = 0; i < kBodiesPerThread; ++i) {
        Graphic* graphic = nullptr;
        GraphicStripEnumerator* enumerator = nullptr;
        graphic = OpenGraphicForDocument(nullptr);
        if (graphic == nullptr) continue;
        graphic->Load(document.display.Get(), 1, kGraphicLoadAllLevels, kGraphicLoadBothParts);
        graphic->CreateEnumerator(0, &enumerator);
        GeometryItem item = {};
        ULONG fetched = 0;
        if (enumerator != nullptr && enumerator->Next(1, &item, &fetched) == S_OK) {
          const StripRecord* strip = static_cast<const StripRecord*>(item.record);
          // FullCache's level-0 face strip: face 2, four vertices with
          // normals (0, 0, 1) and the corners as parameters.
          if (strip->face->faceId == 2u + 100 * ULONG(t) && strip->vertexCount == 4 && strip->normals[2] == 1.0 &&
              strip->u[3] == 1.0 && enumerator->Next(1, &item, &fetched) == E_FAIL)
            ++good[t];
        }
        if (enumerator != nullptr) enumerator->Release();
        graphic->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kBodiesPerThread, good[t]) << t;
  EXPECT_EQ(instances, Graphic::InstanceCount());
}

}  // namespace

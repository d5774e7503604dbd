// The unified cache and the settings read at start-up. Each setting is read
// once, when the services start, so every state runs in a process of its own
// whose registry file holds it before start-up (startup_settings.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_registry.h"
#include "services/obrant/graphics/render_cache_settings.h"
#include "services/obrant/graphics/unified_cache_store.h"
#include "tests/support/cpu_time.h"
#include "tests/support/render_cache_writer.h"
#include "tests/support/startup_settings.h"

using vnf_test::FaceStream;
using vnf_test::OpenDocument;
using vnf_test::OpenedDocument;
using vnf_test::QuadFace;
using vnf_test::RenderCacheDocument;
using vnf_test::RunWithStartupSettings;

namespace {

// A cache whose level-0 face strips carry faceId.
RenderCacheDescription CacheOf(ULONG faceId) {
  RenderCacheDescription cache;
  cache.info.box.max = Vector3(1, 1, 1);
  cache.streams.push_back(FaceStream(0, 1, {QuadFace(faceId, Vector3(0, 0, 0))}));
  return cache;
}

// Body 1 in both layouts, body 2 only in the image, body 3 only plain.
std::vector<uint8_t> BothLayouts() {
  return RenderCacheDocument()
      .UnifiedCache({{1, CacheOf(101)}, {2, CacheOf(102)}})
      .Cache(1, CacheOf(201))
      .Cache(3, CacheOf(203))
      .Build();
}

// The face id of each body's level-0 strips; 0 for none, -1 when the load
// failed.
std::vector<int> FaceIds(const std::vector<uint8_t>& file, std::vector<ULONG> bodies) {
  OpenedDocument document = OpenDocument(file);
  std::vector<int> ids;
  for (ULONG body : bodies) {
    RenderCache cache;
    HRESULT hr = cache.Load(document.display.Get(), body, 127, 0x30);
    const GeometryNode* list = cache.LevelOfDetail(0)->t1List;
    ids.push_back(FAILED(hr) ? -1 : list != nullptr ? int(list->id) : 0);
  }
  return ids;
}

TEST(RenderCacheUnified, OnTheImageIsLookedIntoFirst) {
  if (!RunWithStartupSettings("UseUnifiedCache=1")) return;
  EXPECT_TRUE(TheRenderCacheSettings.useUnifiedCache);
  ASSERT_NE(nullptr, UnifiedCacheStore);
  EXPECT_EQ(S_OK, UnifiedCacheStoreResult);
  // The image is laid into the store again for every body, so bodies from
  // the image and from the plain layout can follow one another.
  EXPECT_EQ((std::vector<int>{101, 102, 203, -1, 101}), FaceIds(BothLayouts(), {1, 2, 3, 4, 1}));
}

TEST(RenderCacheUnified, OnWithoutAnImageReadsThePlainLayout) {
  if (!RunWithStartupSettings("UseUnifiedCache=1")) return;
  const std::vector<uint8_t> plain = RenderCacheDocument().Cache(1, CacheOf(201)).Build();
  EXPECT_EQ((std::vector<int>{201, -1}), FaceIds(plain, {1, 2}));
  // An image that is no compound file: the plain layout again.
  const std::vector<uint8_t> damaged =
      RenderCacheDocument().Cache(1, CacheOf(201)).DisplayStream("UnifiedCache", std::vector<uint8_t>(100, 7)).Build();
  EXPECT_EQ((std::vector<int>{201, -1}), FaceIds(damaged, {1, 2}));
}

TEST(RenderCacheUnified, ImageStreamsArePlain) {
  if (!RunWithStartupSettings("UseUnifiedCache=1")) return;
  // Inside the image a missing stream gives no list, and the cache's other
  // streams are still read.
  RenderCacheDescription cache = vnf_test::FullCache();
  cache.streams.erase(cache.streams.begin() + 2);
  OpenedDocument document = OpenDocument(RenderCacheDocument().UnifiedCache({{5, cache}}).Build());
  RenderCache loaded;
  ASSERT_EQ(S_OK, loaded.Load(document.display.Get(), 5, 127, 0x30));
  EXPECT_EQ(nullptr, loaded.LevelOfDetail(1)->t0List);
  ASSERT_NE(nullptr, loaded.LevelOfDetail(1)->t1List);
  EXPECT_EQ(12u, loaded.LevelOfDetail(1)->t1List->id);
  ASSERT_NE(nullptr, loaded.box());
  EXPECT_EQ(1.0, loaded.box()->max.z);
}

// The image stream is the document's own: a Display that is damaged, or an
// image stream whose bytes a cut file lost, fails the load rather than
// leaving the body to the plain layout or to none, as an image with bad
// bytes inside a whole file does.
TEST(RenderCacheUnified, OnADamagedDocumentFailsTheLoad) {
  if (!RunWithStartupSettings("UseUnifiedCache=1")) return;
  using vnf_test::CompoundFileImage;
  // Body 1 lies in the image alone: a fall-back finds no cache (E_FAIL).
  RenderCacheDocument document;
  document.UnifiedCache({{1, CacheOf(101)}});
  const CompoundFileImage whole = document.builder().BuildImage();
  const uint64_t image = whole.EntryOffset("Display/UnifiedCache");
  ASSERT_LT(whole.GetU32(image + CompoundFileImage::kSize), 4096u);
  const uint64_t imageBytes = whole.SectorOffset(whole.firstMiniStreamSector) +
                              64 * uint64_t(whole.StartSector("Display/UnifiedCache"));
  const struct {
    const char* what;
    void (*damage)(CompoundFileImage&, uint64_t);
    HRESULT load;
  } cases[] = {
      {"whole", [](CompoundFileImage&, uint64_t) {}, S_OK},
      {"Display's tree leads past the directory",
       [](CompoundFileImage& f, uint64_t) { f.PutU32(f.EntryOffset("Display") + CompoundFileImage::kChild, 1000); },
       STG_E_DOCFILECORRUPT},
      {"the file cut inside the image stream", [](CompoundFileImage& f, uint64_t at) { f.bytes.resize(at + 20); },
       STG_E_READFAULT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompoundFileImage damaged = whole;
    c.damage(damaged, imageBytes);
    OpenedDocument opened = OpenDocument(damaged.bytes);
    ASSERT_NE(nullptr, opened.display.Get());
    RenderCache loaded;
    EXPECT_EQ(c.load, loaded.Load(opened.display.Get(), 1, 127, 0x30));
    const GeometryNode* list = loaded.LevelOfDetail(0)->t1List;
    EXPECT_EQ(SUCCEEDED(c.load) ? 101 : 0, list != nullptr ? int(list->id) : 0);
  }
}

TEST(RenderCacheUnified, OffTheImageIsNotRead) {
  if (!RunWithStartupSettings("UseUnifiedCache=0")) return;
  EXPECT_FALSE(TheRenderCacheSettings.useUnifiedCache);
  EXPECT_EQ(nullptr, UnifiedCacheStore);
  EXPECT_EQ(E_OUTOFMEMORY, UnifiedCacheStoreResult);
  EXPECT_EQ((std::vector<int>{201, -1, 203}), FaceIds(BothLayouts(), {1, 2, 3}));
}

TEST(RenderCacheSettingsAtStartup, Defaults) {
  if (!RunWithStartupSettings("")) return;
  EXPECT_FALSE(TheRenderCacheSettings.floatVertices);
  EXPECT_FALSE(TheRenderCacheSettings.useLocalDisplayLists);
  EXPECT_TRUE(TheRenderCacheSettings.renderCacheInfoMap);
  EXPECT_FALSE(TheRenderCacheSettings.useUnifiedCache);
}

TEST(RenderCacheSettingsAtStartup, InfoMapOffKeepsNoRegistry) {
  if (!RunWithStartupSettings("RenderCacheInfoMap=0;FloatVertices=1;UseLocalDisplayLists=1")) return;
  EXPECT_TRUE(TheRenderCacheSettings.floatVertices);
  EXPECT_TRUE(TheRenderCacheSettings.useLocalDisplayLists);
  EXPECT_FALSE(TheRenderCacheSettings.renderCacheInfoMap);
  RenderCache cache;
  EXPECT_EQ(nullptr, RenderCacheRegistry);
}

TEST(RenderCacheSettingsAtStartup, InfoMapOnEntersEveryCache) {
  if (!RunWithStartupSettings("RenderCacheInfoMap=1")) return;
  ASSERT_EQ(nullptr, RenderCacheRegistry);
  {
    RenderCache first;
    RenderCache second;
    ASSERT_NE(nullptr, RenderCacheRegistry);
    EXPECT_EQ(2u, RenderCacheRegistry->GetCount());
    ULONG bucket = 0;
    const PointerMap::Assoc* entry = RenderCacheRegistry->GetAssocAt(&first, bucket);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(static_cast<void*>(&first), entry->value);
  }
  EXPECT_EQ(nullptr, RenderCacheRegistry);
}

// One entry per live cache: a registry of fixed size would make every new
// body of a large document slower than the last. The work is counted: the
// entries that the table's growth spreads anew, and the longest chain that
// a lookup walks.
TEST(RenderCacheSettingsAtStartup, InfoMapGrowsWithTheCachesItHolds) {
  if (!RunWithStartupSettings("RenderCacheInfoMap=1")) return;
  const size_t kCaches = 100000;
  std::vector<std::uint64_t> slots(kCaches * 4);
  auto cacheAt = [&](size_t i) { return reinterpret_cast<RenderCache*>(&slots[i * 4]); };
  size_t respread = 0;
  size_t longestChain = 0;
  const double seconds = vnf_test::CpuSecondsOf([&] {
    ULONG buckets = 0;
    for (size_t i = 0; i < kCaches; ++i) {
      RegisterRenderCache(cacheAt(i));
      if (RenderCacheRegistry != nullptr && RenderCacheRegistry->GetHashTableSize() != buckets) {
        buckets = RenderCacheRegistry->GetHashTableSize();
        respread += RenderCacheRegistry->GetCount();
      }
    }
    ASSERT_NE(nullptr, RenderCacheRegistry);
    EXPECT_EQ(kCaches, RenderCacheRegistry->GetCount());
    EXPECT_GE(RenderCacheRegistry->GetHashTableSize(), kCaches / 2);
    std::vector<size_t> chains(RenderCacheRegistry->GetHashTableSize());
    ULONG bucket = 0;
    for (size_t i = 0; i < kCaches; ++i) {
      const PointerMap::Assoc* entry = RenderCacheRegistry->GetAssocAt(cacheAt(i), bucket);
      ASSERT_NE(nullptr, entry) << i;
      EXPECT_EQ(static_cast<void*>(cacheAt(i)), entry->value);
      longestChain = std::max(longestChain, ++chains[bucket]);
    }
    for (size_t i = 0; i < kCaches; ++i) UnregisterRenderCache(cacheAt(i));
    EXPECT_EQ(nullptr, RenderCacheRegistry);
  });
  // Doubling the buckets spreads each entry about twice; growing by a few
  // buckets at a time would spread them thousands of times.
  EXPECT_LE(respread, 2 * kCaches);
  // The caches lie 32 bytes apart, which the hash spreads over the buckets
  // evenly; a fixed 17 buckets would hold thousands each.
  EXPECT_LE(longestChain, 4u);
  // Generous: chains of a fixed 17 buckets take tens of CPU seconds here.
  EXPECT_LT(seconds, 5.0);
}

}  // namespace

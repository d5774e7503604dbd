// The memory total of a render cache: RenderCache::MemorySize for every
// which, RenderCacheLevel::ByteSize, and what Graphic::GetInfo(0) reports
// before and after the levels are measured.
#include <gtest/gtest.h>

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_records.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/render_cache.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::FaceStream;
using vnf_test::OpenDocument;
using vnf_test::OpenedDocument;
using vnf_test::QuadFace;
using vnf_test::RenderCacheDocument;

namespace {

// A quad face loads as one node of kind 70 whose buffer holds the strip's
// four vertices and its separator, with normals, texture parameters and edge
// flags: 44 for the node, 56 for the buffer's header and 5 x (24 + 12 + 8 +
// 1) for the arrays.
constexpr ULONG kQuadNodeBytes = 44 + 56 + 5 * (24 + 12 + 8 + 1);
constexpr ULONG kBoxBytes = 48;
constexpr ULONG kLevelBytes = 32;

// Level 0: a T0 list of one face. Level 1: a T1 list of three faces, the
// second with a box and visible edges (its edge lines are not counted).
// Level 2: one face in each list.
RenderCacheDescription MeasuredCache() {
  FaceDescription boxed = QuadFace(12, Vector3(1, 0, 0), 3);
  boxed.hasBox = true;
  boxed.box = Box3(Vector3(1, 0, 0));
  boxed.box.max = Vector3(2, 1, 0);
  RenderCacheDescription cache;
  cache.info.box = Box3(Vector3(0, 0, 0));
  cache.info.box.max = Vector3(3, 1, 1);
  cache.streams = {FaceStream(0, 0, {QuadFace(1, Vector3(0, 0, 0))}),
                   FaceStream(1, 1, {QuadFace(11, Vector3(0, 0, 0)), boxed, QuadFace(13, Vector3(2, 0, 0))}),
                   FaceStream(2, 0, {QuadFace(21, Vector3(0, 0, 0))}),
                   FaceStream(2, 1, {QuadFace(22, Vector3(0, 0, 0))})};
  return cache;
}

// The hand-computed byte sizes of entries 0, 1 and 2 (levels 2, 1 and 0).
constexpr ULONG kEntryBytes[3] = {kLevelBytes + 2 * kQuadNodeBytes, kLevelBytes + 3 * kQuadNodeBytes + kBoxBytes,
                                  kLevelBytes + kQuadNodeBytes};
constexpr ULONG kWholeBytes = 136 + kEntryBytes[0] + kEntryBytes[1] + kEntryBytes[2];

ULONG ReportedSize(Graphic* graphic) {
  ULONG value = 0xDEAD;
  EXPECT_EQ(S_OK, graphic->GetInfo(kGraphicInfoMemorySize, &value));
  return value;
}

struct LoadedGraphic {
  OpenedDocument document;
  Graphic* graphic = nullptr;
  RenderCache* cache = nullptr;

  LoadedGraphic() : document(OpenDocument(RenderCacheDocument().Cache(2, MeasuredCache()).Build())) {
    graphic = OpenGraphicForDocument(nullptr);
    EXPECT_NE(nullptr, graphic);
    EXPECT_EQ(S_OK, graphic->Load(document.display.Get(), 2, kGraphicLoadAllLevels, kGraphicLoadBothParts));
    ULONG kind = 0;
    void* data = nullptr;
    EXPECT_EQ(S_OK, graphic->GetKindAndData(&kind, &data));
    cache = static_cast<RenderCache*>(data);
    // The hand-computed sizes rest on what the loader made of a quad face.
    const GeometryBuffer* buffer = static_cast<const GeometryBuffer*>(cache->Entry(1)->t1List->data);
    EXPECT_EQ(5u, buffer->vertexCount);
    EXPECT_EQ(ULONG(kBufferNormals | kBufferTexture | kBufferEdgeFlags),
              buffer->flags & (kBufferNormals | kBufferTexture | kBufferEdgeFlags | kBufferColours | kBufferAuxiliary));
    EXPECT_NE(nullptr, cache->Entry(1)->edgeLineList);
  }
  ~LoadedGraphic() {
    if (graphic != nullptr) graphic->Release();
  }
};

TEST(RenderCacheSize, GetInfoReportsTheLevelsLastMeasured) {
  LoadedGraphic loaded;
  ASSERT_NE(nullptr, loaded.cache);
  EXPECT_EQ(136u, ReportedSize(loaded.graphic));
  EXPECT_EQ(kWholeBytes, loaded.cache->MemorySize(TRUE, 10));
  EXPECT_EQ(kWholeBytes, ReportedSize(loaded.graphic));
  EXPECT_EQ(kWholeBytes, loaded.cache->memoryTotal());
  for (ULONG entry = 0; entry < 3; ++entry) EXPECT_EQ(kEntryBytes[entry], loaded.cache->Entry(entry)->byteSize);
}

TEST(RenderCacheSize, EachWhich) {
  LoadedGraphic loaded;
  ASSERT_NE(nullptr, loaded.cache);
  RenderCache* cache = loaded.cache;
  // Never measured: no level has a lists' share yet.
  for (ULONG which = 0; which < 3; ++which) EXPECT_EQ(0u, cache->MemorySize(FALSE, which)) << which;
  EXPECT_EQ(136u, cache->MemorySize(FALSE, 10));
  EXPECT_EQ(136u, cache->MemorySize(TRUE, 11));
  EXPECT_EQ(136u, ReportedSize(loaded.graphic));  // which 11 measured nothing

  // Measuring one entry measures them all and updates the whole total.
  EXPECT_EQ(kEntryBytes[0] - kLevelBytes, cache->MemorySize(TRUE, 0));
  EXPECT_EQ(kWholeBytes, ReportedSize(loaded.graphic));
  for (ULONG which = 0; which < 3; ++which)
    EXPECT_EQ(kEntryBytes[which] - kLevelBytes, cache->MemorySize(FALSE, which)) << which;

  for (ULONG which : {3u, 5u, 9u, 12u, 0xFFFFFFFFu}) {
    EXPECT_EQ(0u, cache->MemorySize(TRUE, which)) << which;
    EXPECT_EQ(0u, cache->MemorySize(FALSE, which)) << which;
  }
  EXPECT_EQ(kWholeBytes, cache->memoryTotal());  // an unknown which changes nothing
}

TEST(RenderCacheSize, LevelWithoutListsAndSaturatedTotals) {
  RenderCache cache;
  RenderCacheLevel* level = cache.Entry(1);
  EXPECT_EQ(0u, level->ByteSize(FALSE));
  EXPECT_EQ(kLevelBytes, level->ByteSize(TRUE));
  EXPECT_EQ(0u, cache.MemorySize(FALSE, 0));  // entry 0 still unmeasured

  // A list that no longer fits 32 bits saturates the level and the whole.
  GeometryPointArray huge = {nullptr, 0xFFFFFFF0u};
  GeometryNode node(kGeometryPointArray3, &huge, nullptr, 0, 0, 0);
  level->t0List = &node;
  EXPECT_EQ(0xFFFFFFFFu, cache.MemorySize(TRUE, 10));
  EXPECT_EQ(0xFFFFFFFFu - kLevelBytes, cache.MemorySize(FALSE, 1));
  level->t0List = nullptr;  // the node is not the cache's to give back
}

}  // namespace

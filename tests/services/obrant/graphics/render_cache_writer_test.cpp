// The render-cache writer through the storage engine, as the sample
// generator uses it: what it writes, the loader reads back.
#include "services/obrant/graphics/render_cache_writer.h"

#include <gtest/gtest.h>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/icompressed_storage.h"
#include "services/obrant/storage_helpers.h"
#include "tests/support/com_ref.h"
#include "tests/support/record_bytes.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::ComRef;

namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

TEST(RenderCacheWriter, StoragesReadBackThroughTheLoader) {
  ComRef<ILockBytes> bytes;
  ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  {
    // The writing storages live in this inner block so their references are dropped before the
    // same bytes are opened again for reading.
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, root.Out()));
    ComRef<IStorage> display;
    ASSERT_EQ(S_OK, root->CreateStorage(u"Display", kCreate, 0, 0, display.Out()));
    EXPECT_EQ(S_OK, WriteRenderCacheStorage(display.Get(), 7, vnf_test::FullCache(), TRUE));
    RenderCacheDescription unified = vnf_test::FullCache();
    // The unified copy gets lodScale 0.5 so the record read back from the image can be told apart
    // from the plain cache of body 7.
    unified.info.lodScale = 0.5;
    EXPECT_EQ(S_OK, WriteUnifiedCache(display.Get(), {{8, unified}}));
    // Both storages are committed before they are released so the read below sees the streams just
    // written.
    ASSERT_EQ(S_OK, display->Commit(STGC_DEFAULT));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                              root.Out()));
  ComRef<IStorage> display;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Display", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, display.Out()));

  RenderCache cache;
  ASSERT_EQ(S_OK, cache.Load(display.Get(), 7, 127, 0x30));
  // Each level has a T0 list, and its T1 list's id is 10 x level + 2, e.g. 12 for level 1.
  for (ULONG level = 0; level < kRenderCacheLevels; ++level) {
    ASSERT_NE(nullptr, cache.LevelOfDetail(level)->t0List);
    EXPECT_EQ(10 * level + 2, cache.LevelOfDetail(level)->t1List->id);
  }
  ASSERT_NE(nullptr, cache.box());
  EXPECT_EQ(1.0, cache.box()->max.y);

  // "UnifiedCache" holds an image whose caches have plain streams.
  ComRef<GCompressedStream> image(CreateCompressedStream(display.Get(), kUnifiedCacheStreamName, FALSE));
  // The store filled here must be given back with ReleaseCompressedStorage once nothing inside the
  // image is still held.
  ICompressedStorage* store = nullptr;
  ComRef<IStorage> imageRoot;
  ASSERT_EQ(S_OK, CreateCompressedStorage(&store, imageRoot.Out(), image.Get(), STGM_READ | STGM_SHARE_EXCLUSIVE));
  ASSERT_TRUE(imageRoot);
  // The storage name carries the body number 8 that was given to WriteUnifiedCache.
  ComRef<IStorage> cache8(OpenOrCreateStorage(imageRoot.Get(), "Cache8", FALSE));
  ASSERT_TRUE(cache8);
  ComRef<IStream> info(OpenOrCreateStream(cache8.Get(), kCacheInfoStreamName, FALSE));
  ASSERT_TRUE(info);
  GraphicRecord record;
  // The info stream holds one graphic record of kind kRenderCacheRecord whose object is the
  // unified cache itself.
  ASSERT_EQ(S_OK, record.Read(info.Get(), nullptr));
  ASSERT_EQ(kRenderCacheRecord, record.type());
  EXPECT_EQ(0.5, static_cast<const RenderCache*>(record.object())->lodScale());
  // Inside the image the level streams are plain streams, opened by name like any other.
  ComRef<IStream> strips(OpenOrCreateStream(cache8.Get(), "L2-T1", FALSE));
  EXPECT_TRUE(strips);
  // Every reference into the image is dropped first, and the store is released last.
  record.Clear();
  info.Reset();
  strips.Reset();
  cache8.Reset();
  imageRoot.Reset();
  ReleaseCompressedStorage(store);
}

TEST(RenderCacheWriter, AttributeCountsMustMatchThePositions) {
  struct Case {
    size_t normals, textureParameters, edgeFlags;
    HRESULT result;
  } cases[] = {
      {0, 0, 0, S_OK}, {3, 6, 3, S_OK}, {2, 0, 0, E_INVALIDARG}, {0, 3, 0, E_INVALIDARG}, {0, 0, 4, E_INVALIDARG},
  };
  // Each attribute array must be empty or match the three positions: one normal and one edge flag
  // per position and two texture parameters per position, so 3/6/3 passes while 2 normals, 3
  // texture parameters or 4 edge flags give E_INVALIDARG.
  for (const Case& c : cases) {
    StripDescription strip;
    strip.positions.assign(3, Vector3(1, 2, 3));
    strip.normals.assign(c.normals, Vector3(0, 0, 1));
    strip.textureParameters.assign(c.textureParameters, 0.5f);
    strip.edgeFlags.assign(c.edgeFlags, 3);
    FaceDescription face;
    face.strips.push_back(strip);
    vnf_test::MemoryStream stream;
    EXPECT_EQ(c.result, WriteGeometryStream(stream, vnf_test::FaceStream(0, 1, {face})))
        << c.normals << " " << c.textureParameters << " " << c.edgeFlags;
  }
}

TEST(RenderCacheWriter, FacesKeepTheirAttributesWhereAStripLacksThem) {
  // The second strip has no normals: the face's buffer stores zeros there.
  FaceDescription face = vnf_test::QuadFace(3, Vector3(0, 0, 0));
  StripDescription bare;
  bare.positions.assign(3, Vector3(5, 5, 5));
  face.strips.push_back(bare);
  RenderCacheDescription description;
  description.streams.push_back(vnf_test::FaceStream(0, 1, {face}, GeometryStreamForm::kBufferRecords));
  vnf_test::OpenedDocument document =
      vnf_test::OpenDocument(vnf_test::RenderCacheDocument().Cache(1, description).Build());
  RenderCache cache;
  ASSERT_EQ(S_OK, cache.Load(document.display.Get(), 1, 127, 0x30));
  // FaceStream(0, 1) puts the face in level 0's T1 list, which LevelOfDetail(0) returns.
  const GeometryBuffer* buffer = static_cast<const GeometryBuffer*>(cache.LevelOfDetail(0)->t1List->data);
  // Nine vertices: the quad's four plus a separator, then the bare strip's three plus a separator,
  // 5 + 4.
  ASSERT_EQ(9u, buffer->vertexCount);
  EXPECT_EQ(2u, buffer->stripCount);
  ASSERT_NE(nullptr, buffer->normals);
  // Vertex 3 is the quad's last and keeps its normal's z of 1; vertex 5 is the bare strip's first,
  // right after the separator at index 4, so its normal is zero while its x coordinate is 5.
  EXPECT_EQ(1.0f, buffer->normals[3 * 3 + 2]);
  EXPECT_EQ(0.0f, buffer->normals[3 * 5 + 2]);
  EXPECT_EQ(5.0, buffer->coordinates[3 * 5]);
}

}  // namespace

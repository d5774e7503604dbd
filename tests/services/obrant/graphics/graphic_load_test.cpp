// A graphic handle loading a body's render cache from a compound file, and
// what GetInfo then reports; OpenGraphicForDocument with a file name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "services/obrant/graphics/render_cache.h"
#include "tests/services/obrant/graphics/strip_walk.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::FaceStream;
using vnf_test::OpenDocument;
using vnf_test::OpenedDocument;
using vnf_test::QuadFace;
using vnf_test::RenderCacheDocument;

namespace {

// Info: box (-1, -2, -3)-(4, 5, 6), LOD scale 0.75, auxiliary bytes 1 to 8,
// parameter A as given. T0 lists on levels 0 and 2; T1 lists on levels 1
// (three faces) and 2 (one).
RenderCacheDescription InfoCache(double parameterA) {
  RenderCacheDescription cache;
  cache.info.box = Box3(Vector3(-1, -2, -3));
  cache.info.box.max = Vector3(4, 5, 6);
  cache.info.lodScale = 0.75;
  cache.info.auxiliary = 0x0807060504030201ull;
  cache.info.parameterA = parameterA;
  // The second argument picks the T0 (0) or T1 (1) list; faces 11 to 13 are the ones the
  // enumerator must walk in order.
  cache.streams = {FaceStream(0, 0, {QuadFace(1, Vector3(0, 0, 0))}),
                   FaceStream(1, 1,
                              {QuadFace(11, Vector3(0, 0, 0)), QuadFace(12, Vector3(1, 0, 0)),
                               QuadFace(13, Vector3(2, 0, 0))}),
                   FaceStream(2, 0, {QuadFace(21, Vector3(0, 0, 0))}),
                   FaceStream(2, 1, {QuadFace(22, Vector3(0, 0, 0))})};
  return cache;
}

ULONG InfoU32(Graphic* graphic, ULONG what) {
  // The value is prefilled with 0xDEAD so that a GetInfo returning S_OK without writing shows as a
  // mismatch instead of passing as 0.
  ULONG value = 0xDEAD;
  EXPECT_EQ(S_OK, graphic->GetInfo(what, &value)) << what;
  return value;
}

double InfoF64(Graphic* graphic, ULONG what) {
  // The value is prefilled with -1 for the same reason as in InfoU32.
  double value = -1;
  EXPECT_EQ(S_OK, graphic->GetInfo(what, &value)) << what;
  return value;
}

TEST(GraphicLoad, GetInfoReportsTheLoadedCache) {
  OpenedDocument document = OpenDocument(RenderCacheDocument().Cache(4, InfoCache(3.0)).Build());
  Graphic* graphic = OpenGraphicForDocument(nullptr);
  ASSERT_NE(nullptr, graphic);
  // The second argument is the body number, which picks the "Cache" stream of that number,
  // followed by the level and part masks.
  EXPECT_EQ(S_OK, graphic->Load(document.display.Get(), 4, kGraphicLoadAllLevels, kGraphicLoadBothParts));

  EXPECT_EQ(3u, InfoU32(graphic, kGraphicInfoFaceCount));  // level 1: level 0 has no T1 list
  EXPECT_EQ(2u | 1u, InfoU32(graphic, kGraphicInfoT1Levels));
  EXPECT_EQ(4u | 1u, InfoU32(graphic, kGraphicInfoT0Levels));
  EXPECT_EQ(0u, InfoU32(graphic, kGraphicInfoZero));
  EXPECT_EQ(0u, InfoU32(graphic, kGraphicInfoLevelFlags));  // no owner sets list flags
  // The reported memory size is the constant kRenderCacheObjectBytes, not a figure derived from
  // the face count.
  EXPECT_EQ(kRenderCacheObjectBytes, InfoU32(graphic, kGraphicInfoMemorySize));
  EXPECT_EQ(0.75, InfoF64(graphic, kGraphicInfoLodScale));
  EXPECT_EQ(0.75, InfoF64(graphic, kGraphicInfoLodScaleAgain));
  EXPECT_EQ(3.0, InfoF64(graphic, kGraphicInfoParameterA));
  BYTE auxiliary[8] = {};
  EXPECT_EQ(S_OK, graphic->GetInfo(kGraphicInfoAuxiliary, auxiliary));
  const BYTE expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The eight auxiliary bytes come back lowest byte of the written value first.
  EXPECT_EQ(0, std::memcmp(expected, auxiliary, sizeof expected));
  Box3 box;
  EXPECT_EQ(S_OK, graphic->GetInfo(kGraphicInfoBox, &box));
  const double corners[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  const double written[6] = {-1, -2, -3, 4, 5, 6};
  // The corners are compared byte for byte, so each stored double must come back bit-exact.
  EXPECT_EQ(0, std::memcmp(written, corners, sizeof written));

  GraphicStripEnumerator* enumerator = nullptr;
  // Enumerator 0 walks the three faces of level 1's T1 list, in the order they were written.
  ASSERT_EQ(S_OK, graphic->CreateEnumerator(0, &enumerator));
  ASSERT_NE(nullptr, enumerator);
  const std::vector<vnf_test::WalkedStrip> strips = vnf_test::WalkStrips(enumerator);
  ASSERT_EQ(3u, strips.size());
  EXPECT_EQ(11u, strips[0].faceId);
  EXPECT_EQ(13u, strips[2].faceId);
  // Both releases must return 0, so neither the enumerator nor the handle keeps a reference
  // behind.
  EXPECT_EQ(0u, enumerator->Release());
  EXPECT_EQ(0u, graphic->Release());
}

TEST(GraphicLoad, ParameterAStoredAsZeroReadsTwelve) {
  OpenedDocument document = OpenDocument(RenderCacheDocument().Cache(4, InfoCache(0.0)).Build());
  Graphic* graphic = OpenGraphicForDocument(nullptr);
  ASSERT_NE(nullptr, graphic);
  // The load result is not checked here; only the parameter that is read back matters.
  graphic->Load(document.display.Get(), 4, kGraphicLoadAllLevels, kGraphicLoadBothParts);
  EXPECT_EQ(12.0, InfoF64(graphic, kGraphicInfoParameterA));
  graphic->Release();
}

TEST(GraphicLoad, LoadGivesTheCacheResult) {
  struct Case {
    ULONG body;
    ULONG partFlags;
    HRESULT result;
    ULONG faces;
  } cases[] = {
      {4, kGraphicLoadBothParts, S_OK, 3},
      {4, 0, S_FALSE, 0},  // no part asked for: nothing loaded
      {5, kGraphicLoadBothParts, E_FAIL, 0},  // no "Cache5"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    OpenedDocument document = OpenDocument(RenderCacheDocument().Cache(4, InfoCache(1.0)).Build());
    Graphic* graphic = OpenGraphicForDocument(nullptr);
    ASSERT_NE(nullptr, graphic);
    // A part mask of 0 returns S_FALSE and a missing cache stream returns E_FAIL; in both cases
    // the face count then reads 0.
    EXPECT_EQ(c.result, graphic->Load(document.display.Get(), c.body, kGraphicLoadAllLevels, c.partFlags));
    EXPECT_EQ(c.faces, InfoU32(graphic, kGraphicInfoFaceCount));
    graphic->Release();
  }
}

// A document written to a file of this test process's own.
class DocumentFile {
 public:
  // The process id and a per-process counter keep temp file names apart between test processes and
  // between files in one process.
  explicit DocumentFile(const vnf_test::CompoundFileBuilder& builder)
      : path_(::testing::TempDir() + "graphic-load-" + std::to_string(getpid()) + "-" + std::to_string(++files_) +
              ".vnf") {
    EXPECT_TRUE(builder.WriteTo(path_));
  }
  // The file is removed when the object leaves scope, whether or not the test passed.
  ~DocumentFile() { std::remove(path_.c_str()); }
  std::u16string path() const { return std::u16string(path_.begin(), path_.end()); }

 private:
  static int files_;
  std::string path_;
};

int DocumentFile::files_ = 0;

TEST(GraphicLoad, OpenGraphicForDocumentLoadsCacheZero) {
  RenderCacheDocument document;
  document.Cache(0, InfoCache(1.0));
  DocumentFile file(document.builder());
  // Opening by file name loads cache 0 with no separate Load call.
  Graphic* graphic = OpenGraphicForDocument(file.path().c_str());
  ASSERT_NE(nullptr, graphic);
  // The handle comes back with a single reference, which the final Release drops to 0.
  EXPECT_EQ(1u, graphic->refCount());
  EXPECT_EQ(3u, InfoU32(graphic, kGraphicInfoFaceCount));
  ULONG flags = 0;
  graphic->GetFlags(&flags);
  // After a successful open, the flags equal kGraphicActive alone.
  EXPECT_EQ(kGraphicActive, flags);
  EXPECT_EQ(0u, graphic->Release());
}

TEST(GraphicLoad, OpenGraphicForDocumentWithoutCacheGivesAnEmptyHandle) {
  RenderCacheDocument other;
  other.Cache(1, InfoCache(1.0));  // no "Cache0"
  vnf_test::CompoundFileBuilder noDisplay;
  // This document holds a single empty body stream and nothing else.
  noDisplay.Stream("BODYSTORE/Body1p_b", "");
  DocumentFile withOtherCache(other.builder());
  const std::u16string missing = u"/nonexistent-folder/missing.vnf";
  // A document without Cache0 and a path that does not exist both still give a handle, but one
  // with no faces and no T1 levels.
  for (const std::u16string& path : {withOtherCache.path(), missing}) {
    Graphic* graphic = OpenGraphicForDocument(path.c_str());
    ASSERT_NE(nullptr, graphic);
    EXPECT_EQ(0u, InfoU32(graphic, kGraphicInfoFaceCount));
    EXPECT_EQ(0u, InfoU32(graphic, kGraphicInfoT1Levels));
    graphic->Release();
  }
  DocumentFile withoutDisplay(noDisplay);
  Graphic* graphic = OpenGraphicForDocument(withoutDisplay.path().c_str());
  ASSERT_NE(nullptr, graphic);
  // A file that opens but lacks the rest of the document also yields an empty handle rather than
  // null.
  EXPECT_EQ(0u, InfoU32(graphic, kGraphicInfoFaceCount));
  graphic->Release();
}

}  // namespace

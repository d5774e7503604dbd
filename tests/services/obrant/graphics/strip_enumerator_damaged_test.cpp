// Damaged geometry streams through the whole road of a body: Graphic::Load,
// GetInfo and a walk of every strip. Every count in the stream is checked on
// the way, so a damaged document loads fewer strips or none, never reads past
// an array (which ASan would catch) and never hands out a strip longer than
// the enumerator's buffers.
#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "tests/services/obrant/graphics/strip_walk.h"
#include "tests/support/render_cache_writer.h"

namespace {

constexpr ULONG kBody = 2;

GeometryStreamDescription Faces(GeometryStreamForm form) {
  StripDescription strip;
  for (int k = 0; k < 5; ++k) {
    strip.positions.push_back(Vector3(k, 2 * k, 3 * k));
    strip.normals.push_back(Vector3(0, 0, 1));
    strip.textureParameters.push_back(float(k));
    strip.textureParameters.push_back(float(-k));
  }
  FaceDescription first;
  first.faceId = 1;
  first.styleSlots[0] = 4;
  first.strips = {strip, strip};
  FaceDescription second = first;
  second.faceId = 2;
  return vnf_test::FaceStream(0, 1, {first, second}, form);
}

// Loads the body of a document whose "L0-T1" holds records and walks it;
// the number of strips handed out.
size_t WalkDamaged(const std::vector<uint8_t>& records) {
  RenderCacheDescription cache;
  cache.info.box = Box3(Vector3(-1, -1, -1));
  cache.info.box.max = Vector3(20, 20, 20);
  vnf_test::RenderCacheDocument document;
  document.Cache(kBody, cache).DisplayStream("Cache2/L0-T1", records);
  vnf_test::OpenedDocument opened = vnf_test::OpenDocument(document.Build());
  Graphic* graphic = OpenGraphicForDocument(nullptr);
  EXPECT_NE(nullptr, graphic);
  if (graphic == nullptr) return 0;
  graphic->Load(opened.display.Get(), kBody, kGraphicLoadAllLevels, kGraphicLoadBothParts);
  ULONG faces = 0;
  EXPECT_EQ(S_OK, graphic->GetInfo(kGraphicInfoFaceCount, &faces));
  GraphicStripEnumerator* enumerator = nullptr;
  EXPECT_EQ(S_OK, graphic->CreateEnumerator(0, &enumerator));
  size_t strips = 0;
  if (enumerator != nullptr) {
    const ULONG longest = enumerator->maximumVertexCount();
    for (const vnf_test::WalkedStrip& strip : vnf_test::WalkStrips(enumerator)) {
      EXPECT_LE(strip.u.size(), longest);
      ++strips;
    }
    EXPECT_LE(faces, 2u);
    enumerator->Release();
  }
  graphic->Release();
  return strips;
}

// The headers and counts of the records lie at the start of the stream and
// around its middle, where the second face begins (both faces are alike):
// there every byte is tried, elsewhere (mostly vertex data) every 7th.
bool Dense(size_t at, size_t size) {
  constexpr size_t kSpan = 96;
  return at < kSpan || (at + kSpan / 2 >= size / 2 && at < size / 2 + kSpan / 2);
}

TEST(StripEnumeratorDamaged, TruncatedAndOverwrittenStreamsLoadSafely) {
  for (GeometryStreamForm form : {GeometryStreamForm::kNodeList, GeometryStreamForm::kBufferRecords}) {
    const std::vector<uint8_t> records =
        vnf_test::WrittenBytes([&](IStream* s) { return WriteGeometryStream(s, Faces(form)); }, false);
    ASSERT_EQ(4u, WalkDamaged(records));
    for (size_t at = 0; at < records.size(); ++at) {
      if (!Dense(at, records.size()) && at % 7 != 0) continue;
      SCOPED_TRACE(at);
      EXPECT_LE(WalkDamaged(std::vector<uint8_t>(records.begin(), records.begin() + at)), 4u);
      // 0xFF in any byte of a count makes it huge or odd.
      std::vector<uint8_t> damaged = records;
      damaged[at] = 0xFF;
      WalkDamaged(damaged);
      if (Dense(at, records.size())) {
        damaged[at] = 0;
        WalkDamaged(damaged);
      }
    }
  }
}

}  // namespace

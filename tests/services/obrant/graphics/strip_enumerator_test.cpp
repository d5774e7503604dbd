// The strip enumerator over render caches loaded from compound files made with
// the render-cache writer: every strip of the face-strip list comes back with
// its positions, normals, texture parameters, face id and face style exactly
// as written.
#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "tests/services/obrant/graphics/strip_walk.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::FaceStream;
using vnf_test::OpenDocument;
using vnf_test::OpenedDocument;
using vnf_test::QuadFace;
using vnf_test::RenderCacheDocument;
using vnf_test::WalkedStrip;
using vnf_test::WalkStrips;

namespace {

// The body number every document here is written under and LoadedBody loads by default;
// EmptyCacheEndsAtOnce asks for kBody + 1 to get a body the document lacks.
constexpr ULONG kBody = 3;

// Vertex k of strip s, with values that floats hold exactly, so that what
// comes back can be compared exactly.
StripDescription NumberedStrip(int s, int vertices, bool normals = true, bool texture = true) {
  StripDescription strip;
  for (int k = 0; k < vertices; ++k) {
    // Positions depend on both s and k, so a strip handed out of order or shifted by a vertex
    // differs; for example, s = 1 and k = 2 give (2, 3, 0.6).
    strip.positions.push_back(Vector3(s + 0.5 * k, 2.0 * k - s, 0.25 * k * s + 0.1));
    // With normals false the strip gives the writer no normals at all, and Expected then wants
    // zeros for every vertex.
    if (normals) strip.normals.push_back(Vector3(0.125 * k, -0.5, 0.25 * s));
    if (texture) {
      // Two texture floats a vertex, u then v, the pair layout Expected reads back at 2k and 2k +
      // 1; v depends only on the strip, so it is the same along it.
      strip.textureParameters.push_back(0.25f * float(k));
      strip.textureParameters.push_back(1.0f - 0.5f * float(s));
    }
  }
  return strip;
}

// In the tests below, the face style expected back is the last nonzero slot: slots 5, 0, 7 give 7,
// slots 2, 0, 0 give 2 and all-zero slots give 0.
FaceDescription Face(ULONG id, ULONG slot0, ULONG slot1, ULONG slot2, const std::vector<StripDescription>& strips) {
  FaceDescription face;
  face.faceId = id;
  face.styleSlots[0] = slot0;
  face.styleSlots[1] = slot1;
  face.styleSlots[2] = slot2;
  face.strips = strips;
  return face;
}

// What the enumerator should hand out for a strip as written, its face id
// and style given.
WalkedStrip Expected(const StripDescription& strip, ULONG faceId, ULONG faceStyle, bool faceHasNormals = true,
                     bool faceHasTexture = true) {
  // Builds the per-vertex arrays the enumerator is meant to fill: three position doubles, three
  // normal doubles, one u and one v for each written position.
  WalkedStrip expected;
  for (size_t k = 0; k < strip.positions.size(); ++k) {
    const Vector3& p = strip.positions[k];
    expected.positions.insert(expected.positions.end(), {p.x, p.y, p.z});
    // The zeros branch covers both a face that stores no normals and a strip with fewer normals
    // than positions, so one call serves both cases.
    if (faceHasNormals && k < strip.normals.size()) {
      const Vector3& n = strip.normals[k];
      // Each component is rounded through float because the stored normals are floats, which keeps
      // the comparison with the handed-out doubles exact.
      expected.normals.insert(expected.normals.end(), {double(float(n.x)), double(float(n.y)), double(float(n.z))});
    } else {
      expected.normals.insert(expected.normals.end(), {0.0, 0.0, 0.0});
    }
    // Texture is taken only when both u and v of vertex k exist; otherwise the vertex gets zeros
    // for both.
    const bool texture = faceHasTexture && 2 * k + 1 < strip.textureParameters.size();
    expected.u.push_back(texture ? double(strip.textureParameters[2 * k]) : 0.0);
    expected.v.push_back(texture ? double(strip.textureParameters[2 * k + 1]) : 0.0);
  }
  expected.faceId = faceId;
  expected.faceStyle = faceStyle;
  return expected;
}

void ExpectSameStrips(const std::vector<WalkedStrip>& expected, const std::vector<WalkedStrip>& actual) {
  // ASSERT stops this helper before indexing actual when the strip counts differ, so a short walk
  // is reported once instead of read out of range.
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Tags each mismatch with the strip's index in the walk.
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].positions, actual[i].positions);
    EXPECT_EQ(expected[i].normals, actual[i].normals);
    EXPECT_EQ(expected[i].u, actual[i].u);
    EXPECT_EQ(expected[i].v, actual[i].v);
    EXPECT_EQ(expected[i].faceId, actual[i].faceId);
    EXPECT_EQ(expected[i].faceStyle, actual[i].faceStyle);
  }
}

// A handle loaded as the readers load a body, with its enumerator; both
// released in the order the enumerator requires.
class LoadedBody {
 public:
  explicit LoadedBody(const std::vector<uint8_t>& file, ULONG body = kBody) {
    // The display stream of this document is what Load reads below; all loading happens in the
    // constructor.
    OpenedDocument document = OpenDocument(file);
    graphic_ = OpenGraphicForDocument(nullptr);
    if (graphic_ == nullptr) {
      ADD_FAILURE() << "no graphic";
      return;
    }
    // Kept for tests to assert on; the enumerator is still created when loading fails, as
    // EmptyCacheEndsAtOnce relies on.
    loadResult_ = graphic_->Load(document.display.Get(), body, kGraphicLoadAllLevels, kGraphicLoadBothParts);
    EXPECT_EQ(S_OK, graphic_->CreateEnumerator(0, &enumerator_));
    EXPECT_NE(nullptr, enumerator_);
  }
  ~LoadedBody() {
    if (enumerator_ != nullptr) {
      // A count of zero checks that no test left an extra reference. The enumerator goes first
      // because it belongs to the graphic, as its owner() in AnswersIUnknownAlone shows.
      EXPECT_EQ(0u, enumerator_->Release());
    }
    if (graphic_ != nullptr) {
      EXPECT_EQ(0u, graphic_->Release());
    }
  }
  // A copy would release both pointers a second time in its own destructor.
  LoadedBody(const LoadedBody&) = delete;
  LoadedBody& operator=(const LoadedBody&) = delete;

  Graphic* graphic() const { return graphic_; }
  GraphicStripEnumerator* enumerator() const { return enumerator_; }
  HRESULT loadResult() const { return loadResult_; }

 private:
  Graphic* graphic_ = nullptr;
  GraphicStripEnumerator* enumerator_ = nullptr;
  // Stays E_FAIL when no graphic could be opened, so a test asserting S_OK fails.
  HRESULT loadResult_ = E_FAIL;
};

// The box from -10 to 10 on each axis encloses every position NumberedStrip and QuadFace produce
// here.
RenderCacheDescription CacheOf(const std::vector<GeometryStreamDescription>& streams) {
  RenderCacheDescription cache;
  cache.info.box = Box3(Vector3(-10, -10, -10));
  cache.info.box.max = Vector3(10, 10, 10);
  cache.streams = streams;
  return cache;
}

TEST(StripEnumerator, HandsOutTheFaceStripsOfLevelZeroAsWritten) {
  // Faces A, B, A: a face id that comes back is a node of its own.
  const std::vector<StripDescription> a = {NumberedStrip(1, 4), NumberedStrip(2, 3)};
  const std::vector<StripDescription> b = {NumberedStrip(3, 5)};
  const std::vector<StripDescription> a2 = {NumberedStrip(4, 3)};
  // Only the strips of the level-0 stream with second argument 1 are expected back; quad faces 50
  // and 100 in the other two streams never appear in the walk.
  const std::vector<uint8_t> file =
      RenderCacheDocument()
          .Cache(kBody, CacheOf({FaceStream(0, 0, {QuadFace(50, Vector3(0, 0, 0))}),
                                 FaceStream(0, 1, {Face(7, 5, 0, 7, a), Face(9, 0, 0, 0, b), Face(7, 2, 0, 0, a2)}),
                                 FaceStream(1, 1, {QuadFace(100, Vector3(0, 0, 1))})}))
          .Build();
  LoadedBody body(file);
  ASSERT_EQ(S_OK, body.loadResult());
  ASSERT_NE(nullptr, body.enumerator());
  // Face A's buffer: 4 + 3 vertices and two separators.
  EXPECT_EQ(9u, body.enumerator()->maximumVertexCount());
  // Face A's two strips share id 7 and style 7 (slots 5, 0, 7), B gives style 0, and the second A
  // node gives style 2 from its own slots.
  ExpectSameStrips({Expected(a[0], 7, 7), Expected(a[1], 7, 7), Expected(b[0], 9, 0), Expected(a2[0], 7, 2)},
                   WalkStrips(body.enumerator()));
}

TEST(StripEnumerator, AttributesAFaceLacksComeAsZeros) {
  // The writer stores an attribute for every strip of a face when one of its
  // strips has it, as zeros where a strip lacks it; a face where no strip has
  // it stores none, and the enumerator gives zeros without reading an array.
  const std::vector<StripDescription> mixed = {NumberedStrip(1, 3), NumberedStrip(2, 4, false, false)};
  const std::vector<StripDescription> bare = {NumberedStrip(3, 3, false, false)};
  const std::vector<StripDescription> normalsOnly = {NumberedStrip(4, 3, true, false)};
  const std::vector<uint8_t> file =
      RenderCacheDocument()
          .Cache(kBody, CacheOf({FaceStream(0, 1, {Face(1, 1, 0, 0, mixed), Face(2, 0, 2, 0, bare),
                                                   Face(3, 0, 0, 3, normalsOnly)})}))
          .Build();
  LoadedBody body(file);
  ASSERT_NE(nullptr, body.enumerator());
  // mixed[1] keeps the default flags: its zeros come from the strip having no normals or texture,
  // while bare's come from the face storing none.
  ExpectSameStrips({Expected(mixed[0], 1, 1), Expected(mixed[1], 1, 1), Expected(bare[0], 2, 2, false, false),
                    Expected(normalsOnly[0], 3, 3, true, false)},
                   WalkStrips(body.enumerator()));
}

// NextShape steps as Next does without converting a vertex; CopyStrip then
// writes what Next hands out, here with u and v interleaved, and a NULL
// destination is left out.
TEST(StripEnumerator, NextShapeAndCopyStripGiveWhatNextGives) {
  const std::vector<StripDescription> mixed = {NumberedStrip(1, 3), NumberedStrip(2, 4, false, false)};
  const std::vector<StripDescription> bare = {NumberedStrip(3, 3, false, false)};
  const std::vector<uint8_t> file =
      RenderCacheDocument()
          .Cache(kBody, CacheOf({FaceStream(0, 1, {Face(1, 1, 0, 0, mixed), Face(2, 0, 2, 0, bare)})}))
          .Build();
  LoadedBody body(file);
  ASSERT_NE(nullptr, body.enumerator());
  const std::vector<WalkedStrip> walked = WalkStrips(body.enumerator());
  ASSERT_EQ(S_OK, body.enumerator()->Reset());
  std::vector<WalkedStrip> shaped;
  ULONG n = 0;
  FaceInfo face = {};
  // NextShape fills n and the face info; CopyStrip then copies from the strip just stepped to.
  while (body.enumerator()->NextShape(&n, &face) == S_OK) {
    WalkedStrip strip;
    // Prefilled with -1, so any value CopyStrip fails to write shows up as a mismatch with the
    // walked strip.
    strip.positions.assign(3 * n, -1.0);
    strip.normals.assign(3 * n, -1.0);
    std::vector<double> uv(2 * n, -1.0);
    // With stride 2, u lands at even and v at odd entries of one array; normals are skipped this
    // call by their null pointer.
    body.enumerator()->CopyStrip(strip.positions.data(), nullptr, uv.data(), uv.data() + 1, 2);
    // A second copy of the same strip writes only the normals, so CopyStrip can be called more
    // than once per step.
    body.enumerator()->CopyStrip(nullptr, strip.normals.data(), nullptr, nullptr, 2);
    for (ULONG k = 0; k < n; ++k) {
      strip.u.push_back(uv[2 * k]);
      strip.v.push_back(uv[2 * k + 1]);
    }
    strip.faceId = face.faceId;
    strip.faceStyle = face.faceStyle;
    shaped.push_back(strip);
  }
  ExpectSameStrips(walked, shaped);
  // Past the last strip, NextShape fails with E_FAIL just as Next does.
  EXPECT_EQ(E_FAIL, body.enumerator()->NextShape(&n, &face));
}

TEST(StripEnumerator, WalksTheFirstLevelThatHasFaceStrips) {
  struct Case {
    std::vector<ULONG> levels;  // levels with a T1 stream, face id 10 + level
    ULONG expectedFace;         // 0: no strips at all
  } cases[] = {
      {{0, 1, 2}, 10},
      {{1, 2}, 11},
      {{2}, 12},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedFace);
    // Every case also carries a face-99 stream at level 0 with second argument 0; face 99 is never
    // expected, so that stream is not walked.
    std::vector<GeometryStreamDescription> streams = {FaceStream(0, 0, {QuadFace(99, Vector3(0, 0, 0))})};
    // The face id records the stream's level, so the strip that comes back names the level walked,
    // for example 11 when level 1 is the first with a stream.
    for (ULONG level : c.levels) streams.push_back(FaceStream(level, 1, {QuadFace(10 + level, Vector3(0, 0, 0))}));
    LoadedBody body(RenderCacheDocument().Cache(kBody, CacheOf(streams)).Build());
    ASSERT_NE(nullptr, body.enumerator());
    const std::vector<WalkedStrip> strips = WalkStrips(body.enumerator());
    if (c.expectedFace == 0) {
      EXPECT_TRUE(strips.empty());
      continue;
    }
    ASSERT_EQ(1u, strips.size());
    EXPECT_EQ(c.expectedFace, strips[0].faceId);
    ULONG faces = 0;
    // The face count reports the single face of the walked level, not the quads of the other
    // streams.
    EXPECT_EQ(S_OK, body.graphic()->GetInfo(kGraphicInfoFaceCount, &faces));
    EXPECT_EQ(1u, faces);
  }
}

TEST(StripEnumerator, BufferRecordsGiveFaceIdAndStyleZero) {
  const std::vector<StripDescription> strips = {NumberedStrip(1, 3)};
  // Written as buffer records, the faces' ids 7 and 8 and their style slots are not carried, so
  // each strip comes back with zeros.
  LoadedBody body(RenderCacheDocument()
                      .Cache(kBody, CacheOf({FaceStream(0, 1, {Face(7, 5, 0, 7, strips), Face(8, 1, 0, 0, strips)},
                                                        GeometryStreamForm::kBufferRecords)}))
                      .Build());
  ASSERT_NE(nullptr, body.enumerator());
  ExpectSameStrips({Expected(strips[0], 0, 0), Expected(strips[0], 0, 0)}, WalkStrips(body.enumerator()));
}

TEST(StripEnumerator, EmptyCacheEndsAtOnce) {
  // A handle that never loaded, and one whose body is not in the document:
  // an enumerator all the same, whose first Next ends the walk.
  for (ULONG body : {kBody, kBody + 1}) {
    // Both documents hold kBody with no streams; the second pass asks to load kBody + 1, which the
    // document does not hold.
    LoadedBody loaded(RenderCacheDocument().Cache(kBody, CacheOf({})).Build(), body);
    ASSERT_NE(nullptr, loaded.enumerator());
    EXPECT_EQ(0u, loaded.enumerator()->maximumVertexCount());
    // The item and count are prefilled with non-empty values so the test sees Next clear the
    // record and set fetched to 0.
    GeometryItem item = {&item, 50};
    ULONG fetched = 7;
    EXPECT_EQ(E_FAIL, loaded.enumerator()->Next(1, &item, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(nullptr, item.record);
    // Reset succeeds on an empty walk, and the walk still ends at once.
    EXPECT_EQ(S_OK, loaded.enumerator()->Reset());
    EXPECT_EQ(E_FAIL, loaded.enumerator()->Next(1, &item, &fetched));
  }
}

class StripEnumeratorCalls : public ::testing::Test {
 protected:
  // Three strips in all, of 4, 3 and 3 vertices; face 7's style is 7 and face 9's is 3 by its
  // slots.
  StripEnumeratorCalls()
      : body_(RenderCacheDocument()
                  .Cache(kBody, CacheOf({FaceStream(0, 1, {Face(7, 5, 0, 7, {NumberedStrip(1, 4), NumberedStrip(2, 3)}),
                                                           Face(9, 3, 0, 0, {NumberedStrip(3, 3)})})}))
                  .Build()) {}

  GraphicStripEnumerator* enumerator() { return body_.enumerator(); }

  LoadedBody body_;
};

TEST_F(StripEnumeratorCalls, NextHandsOutOneStripWhateverTheCount) {
  ASSERT_NE(nullptr, enumerator());
  GeometryItem items[5] = {};
  ULONG fetched = 0;
  // Asked for five, Next hands out one strip and returns S_FALSE; only items[0] is filled.
  EXPECT_EQ(S_FALSE, enumerator()->Next(5, items, &fetched));
  EXPECT_EQ(1u, fetched);
  EXPECT_NE(nullptr, items[0].record);
  EXPECT_EQ(nullptr, items[1].record);
  // The following call hands out the second strip, of three vertices, so asking for five advanced
  // only one step.
  EXPECT_EQ(S_OK, enumerator()->Next(1, items, &fetched));
  EXPECT_EQ(3u, static_cast<StripRecord*>(items[0].record)->vertexCount);
}

TEST_F(StripEnumeratorCalls, NextRefusesMissingArguments) {
  ASSERT_NE(nullptr, enumerator());
  GeometryItem item = {};
  ULONG fetched = 9;
  // Each missing argument gives E_UNEXPECTED, and fetched keeps its 9 because it is not written.
  EXPECT_EQ(E_UNEXPECTED, enumerator()->Next(0, &item, &fetched));
  EXPECT_EQ(E_UNEXPECTED, enumerator()->Next(1, nullptr, &fetched));
  EXPECT_EQ(E_UNEXPECTED, enumerator()->Next(1, &item, nullptr));
  EXPECT_EQ(9u, fetched);
  // Nothing moved: the first strip is still the next.
  EXPECT_EQ(3u, WalkStrips(enumerator()).size());
}

TEST_F(StripEnumeratorCalls, TheEndHoldsUntilReset) {
  ASSERT_NE(nullptr, enumerator());
  const std::vector<WalkedStrip> first = WalkStrips(enumerator());
  ASSERT_EQ(3u, first.size());
  GeometryItem item = {};
  ULONG fetched = 1;
  // Repeated calls past the end keep failing and setting fetched to 0; nothing wraps around.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(E_FAIL, enumerator()->Next(1, &item, &fetched));
    EXPECT_EQ(0u, fetched);
  }
  EXPECT_EQ(E_NOTIMPL, enumerator()->Skip(1));
  void* clone = &item;
  EXPECT_EQ(E_NOTIMPL, enumerator()->Clone(&clone));
  // Reset restarts the walk from the first strip, and it matches the first walk strip for strip.
  EXPECT_EQ(S_OK, enumerator()->Reset());
  const std::vector<WalkedStrip> again = WalkStrips(enumerator());
  ExpectSameStrips(first, again);
  EXPECT_EQ(7u, again[0].faceId);
  EXPECT_EQ(7u, again[0].faceStyle);
  EXPECT_EQ(3u, again[2].faceStyle);
}

// The count of the strip handed out last, by NextShape or by Next; none
// before the first strip, after the last, and after Reset.
TEST_F(StripEnumeratorCalls, TheCurrentCountIsTheLastStripHandedOut) {
  ASSERT_NE(nullptr, enumerator());
  ULONG current = 99;
  // Before the first strip it returns false and leaves the out value untouched.
  EXPECT_FALSE(enumerator()->CurrentVertexCount(&current));
  EXPECT_EQ(99u, current);
  ULONG n = 0;
  FaceInfo face = {};
  ASSERT_EQ(S_OK, enumerator()->NextShape(&n, &face));
  ASSERT_TRUE(enumerator()->CurrentVertexCount(&current));
  // 4 is the vertex count of NumberedStrip(1, 4), the first strip.
  EXPECT_EQ(4u, current);
  GeometryItem item = {};
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, enumerator()->Next(1, &item, &fetched));
  ASSERT_TRUE(enumerator()->CurrentVertexCount(&current));
  EXPECT_EQ(3u, current);
  ASSERT_EQ(S_OK, enumerator()->NextShape(&n, &face));
  ASSERT_TRUE(enumerator()->CurrentVertexCount(&current));
  EXPECT_EQ(3u, current);
  EXPECT_EQ(E_FAIL, enumerator()->NextShape(&n, &face));
  // After the end, and likewise after Reset, there is no current strip.
  EXPECT_FALSE(enumerator()->CurrentVertexCount(&current));
  ASSERT_EQ(S_OK, enumerator()->Reset());
  EXPECT_FALSE(enumerator()->CurrentVertexCount(&current));
}

TEST_F(StripEnumeratorCalls, SkipMovesNothing) {
  ASSERT_NE(nullptr, enumerator());
  EXPECT_EQ(E_NOTIMPL, enumerator()->Skip(2));
  // The failed Skip left the position at the start, so all three strips still come.
  EXPECT_EQ(3u, WalkStrips(enumerator()).size());
}

TEST_F(StripEnumeratorCalls, AnswersIUnknownAlone) {
  ASSERT_NE(nullptr, enumerator());
  void* out = nullptr;
  EXPECT_EQ(S_OK, enumerator()->QueryInterface(IID_IUnknown, &out));
  EXPECT_EQ(static_cast<IUnknown*>(enumerator()), out);
  // Two references: LoadedBody's own and the one QueryInterface added. The Release after it brings
  // the count back to 1, which LoadedBody's destructor expects to drop to 0.
  EXPECT_EQ(2u, enumerator()->refCount());
  EXPECT_EQ(1u, enumerator()->Release());
  out = &out;
  // On failure the out pointer is set to null, overwriting the prefilled non-null value.
  EXPECT_EQ(E_NOINTERFACE, enumerator()->QueryInterface(IID_IStream, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, enumerator()->QueryInterface(IID_IUnknown, nullptr));
  EXPECT_EQ(2u, enumerator()->AddRef());
  EXPECT_EQ(1u, enumerator()->Release());
  // The enumerator reports the graphic that created it as its owner.
  EXPECT_EQ(body_.graphic(), enumerator()->owner());
}

}  // namespace

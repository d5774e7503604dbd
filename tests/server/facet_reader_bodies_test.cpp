// Body loading: the default styles every body reports, bodies without a
// Display storage or a render cache, the face counts, and what a closed
// reader answers.
#include <algorithm>
#include <string>

#include "tests/server/facet_fixture.h"
#include "tests/support/cpu_time.h"

namespace vnf_facet_test {
namespace {

class FacetReaderBodiesTest : public FacetTest {};

BodySpec QuadBody(ULONG id) {
  BodySpec body;
  body.id = id;
  body.nodes = {MakeNode(5, {MakeStrip(1, 4)}, 3), MakeNode(6, {MakeStrip(2, 4)}, 4)};
  return body;
}

TEST_F(FacetReaderBodiesTest, EveryBodyReportsTheDocumentsDefaultStyles) {
  struct Case {
    const char* what;
    bool hasStream;
    size_t bytes;
    ULONG style, construction;
  };
  const Case cases[] = {
      {"twelve bytes", true, 12, 17, 21},
      {"more than twelve", true, 16, 17, 21},
      {"eight bytes: no construction style", true, 8, 17, 0},
      {"six bytes: the second value is cut", true, 6, 0, 0},
      {"four bytes", true, 4, 0, 0},
      {"empty", true, 0, 0, 0},
      {"no DefaultStyles", false, 0, 0, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentSpec spec;
    spec.bodies = {QuadBody(1), QuadBody(2), QuadBody(3)};
    spec.hasDefaultStyles = c.hasStream;
    spec.defaultStyles = DefaultStylesBytes(3, 17, 21, c.bytes);
    if (c.bytes > 12) spec.defaultStyles.insert(spec.defaultStyles.end(), {9, 9, 9, 9});
    ASSERT_EQ(Open("case" + std::to_string(index++) + ".vnd", spec), S_OK);
    for (LONG body = 1; body <= 3; ++body) {
      ULONG style = 0xDEAD, construction = 0xDEAD;
      EXPECT_EQ(reader_->get_BodyStyle(body, &style), S_OK);
      EXPECT_EQ(reader_->get_BodyConstructionStyle(body, &construction), S_OK);
      EXPECT_EQ(style, c.style);
      EXPECT_EQ(construction, c.construction);
      // The bodies load all the same.
      LONG faces = 0;
      EXPECT_EQ(reader_->get_BodyFaceCount(body, &faces), S_OK);
      EXPECT_EQ(faces, 2);
    }
  }
}

TEST_F(FacetReaderBodiesTest, ABodyWithoutDisplayHasNoFacesAndNoStyles) {
  DocumentSpec spec;
  spec.bodies = {QuadBody(1), QuadBody(2)};
  spec.hasDisplay = false;
  ASSERT_EQ(Open("bare.vnd", spec), S_OK);
  LONG bodies = 0;
  ASSERT_EQ(reader_->get_BodyCount(&bodies), S_OK);
  ASSERT_EQ(bodies, 2);
  for (LONG body = 1; body <= 2; ++body) {
    ULONG style = 0xDEAD;
    EXPECT_EQ(reader_->get_BodyStyle(body, &style), S_OK);
    EXPECT_EQ(style, 0u);
    // Asked before any face count: the count is not known, every face refused.
    LONG count = -1;
    EXPECT_EQ(reader_->get_BodyFaceStripVertCount(body, 1, 1, &count), E_INVALIDARG);
    EXPECT_EQ(reader_->get_BodyFaceCount(body, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader_->get_BodyFaceStripCount(body, 1, &count), E_INVALIDARG);
    ULONG faceStyle = 1;
    EXPECT_EQ(reader_->get_BodyFaceStyle(body, 1, &faceStyle), E_INVALIDARG);
    SAFEARRAY* positions = nullptr;
    EXPECT_EQ(reader_->GetBodyFaceStrip(body, 1, 1, &count, &positions, nullptr, nullptr), E_INVALIDARG);
  }
  LONG faces = -1;
  EXPECT_EQ(reader_->get_FaceCount(&faces), S_OK);
  EXPECT_EQ(faces, 0);
}

TEST_F(FacetReaderBodiesTest, ABodyWithoutARenderCacheHasNoFaces) {
  DocumentSpec spec;
  BodySpec none;
  none.id = 2;
  none.hasCache = false;
  spec.bodies = {QuadBody(1), none};
  ASSERT_EQ(Open("nocache.vnd", spec), S_OK);
  LONG faces = -1;
  EXPECT_EQ(reader_->get_BodyFaceCount(2, &faces), S_OK);
  EXPECT_EQ(faces, 0);
  ULONG style = 0;
  EXPECT_EQ(reader_->get_BodyStyle(2, &style), S_OK);
  EXPECT_EQ(style, 17u);
  EXPECT_EQ(reader_->get_BodyFaceCount(1, &faces), S_OK);
  EXPECT_EQ(faces, 2);
}

TEST_F(FacetReaderBodiesTest, FaceCountIsTheFirstBodysCount) {
  DocumentSpec spec;
  BodySpec three = QuadBody(1);
  three.nodes.push_back(MakeNode(9, {MakeStrip(3, 3)}));
  spec.bodies = {three, QuadBody(2)};
  ASSERT_EQ(Open("two.vnd", spec), S_OK);
  LONG faces = -1, first = -1;
  EXPECT_EQ(reader_->get_FaceCount(&faces), S_OK);
  EXPECT_EQ(reader_->get_BodyFaceCount(1, &first), S_OK);
  EXPECT_EQ(faces, 3);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(reader_->get_FaceCount(nullptr), E_POINTER);
  EXPECT_EQ(reader_->get_BodyFaceCount(1, nullptr), E_POINTER);

  // A document without bodies has no body 1.
  ASSERT_EQ(Open("none.vnd", DocumentSpec()), S_OK);
  faces = -1;
  EXPECT_EQ(reader_->get_FaceCount(&faces), E_INVALIDARG);
  EXPECT_EQ(faces, 0);
}

TEST_F(FacetReaderBodiesTest, AClosedReaderAnswersEFailAfterTheFirstPointerTests) {
  auto check = [this](const char* when) {
    SCOPED_TRACE(when);
    LONG count = -1;
    ULONG style = 5;
    double x = 1, y = 1, z = 1;
    SAFEARRAY* positions = nullptr;
    EXPECT_EQ(reader_->get_FaceCount(&count), E_FAIL);
    EXPECT_EQ(reader_->get_BodyFaceCount(1, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader_->get_BodyFaceCount(1, nullptr), E_FAIL);
    count = -1;
    EXPECT_EQ(reader_->get_BodyFaceStripCount(1, 1, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader_->get_BodyFaceStripCount(1, 1, nullptr), E_POINTER);
    EXPECT_EQ(reader_->get_BodyFaceStripVertCount(1, 1, 1, &count), E_FAIL);
    EXPECT_EQ(reader_->get_BodyFaceStyle(1, 1, &style), E_FAIL);
    EXPECT_EQ(reader_->get_BodyFaceStyle(1, 1, nullptr), E_FAIL);
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &count, &positions, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 1, 1, &x, &y, &z, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_FAIL);
    // The styles test their pointer first.
    EXPECT_EQ(reader_->get_BodyStyle(1, nullptr), E_POINTER);
    EXPECT_EQ(reader_->get_BodyConstructionStyle(1, nullptr), E_POINTER);
    EXPECT_EQ(reader_->get_BodyStyle(1, &style), E_FAIL);
    EXPECT_EQ(reader_->get_BodyConstructionStyle(1, &style), E_FAIL);
    EXPECT_EQ(style, 5u);
  };
  check("never opened");
  DocumentSpec spec;
  spec.bodies = {QuadBody(1)};
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  ASSERT_EQ(reader_->Close(), S_OK);
  check("closed");
}

TEST_F(FacetReaderBodiesTest, StyleNumbersOutOfRange) {
  DocumentSpec spec;
  spec.bodies = {QuadBody(1)};
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  for (LONG body : {0, 2, -1}) {
    ULONG style = 5;
    EXPECT_EQ(reader_->get_BodyStyle(body, &style), E_INVALIDARG);
    EXPECT_EQ(reader_->get_BodyConstructionStyle(body, &style), E_INVALIDARG);
    EXPECT_EQ(style, 5u);
  }
  ULONG style = 0;
  EXPECT_EQ(reader_->get_BodyFaceStyle(1, 2, &style), S_OK);
  EXPECT_EQ(style, 4u);
}

}  // namespace
}  // namespace vnf_facet_test

namespace vnf_facet_test {
namespace {

class FacetReaderManyBodiesTest : public FacetTest {
 protected:
  // The least CPU seconds of the calling thread that Open of a document of
  // count bodies of one small strip each takes in runs opens.
  double SecondsToOpen(int count, int runs) {
    DocumentSpec spec;
    for (int i = 0; i < count; ++i) {
      BodySpec body;
      body.id = ULONG(i + 1);
      body.nodes = {MakeNode(7, {MakeStrip(i, 3)}, 5)};
      spec.bodies.push_back(body);
    }
    const std::string path = Write("bodies" + std::to_string(count) + ".vnd", spec);
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
      best = std::min(best, vnf_test::CpuSecondsOf([&] { EXPECT_EQ(Open(path), S_OK); }));
      LONG bodies = 0;
      EXPECT_EQ(reader_->get_BodyCount(&bodies), S_OK);
      EXPECT_EQ(bodies, count);
      EXPECT_EQ(reader_->Close(), S_OK);
    }
    return best;
  }
};

// Every body's Graphic enters the process's render-cache registry and the
// storage's directory: Open grows with the bodies, never with their square.
// Ten times the bodies may take at most thirty times the CPU time (they take
// eight to fifteen times, the larger document outgrowing the caches); the
// best of a few opens, so that a moment of a shared core does not fall on
// one size only.
TEST_F(FacetReaderManyBodiesTest, OpeningFiftyThousandBodiesIsNotQuadratic) {
  const double small = SecondsToOpen(5000, 3);
  const double large = SecondsToOpen(50000, 2);
  EXPECT_LT(large, 30 * small + 1.0) << "5,000 bodies: " << small << " s, 50,000 bodies: " << large << " s";
}

}  // namespace
}  // namespace vnf_facet_test

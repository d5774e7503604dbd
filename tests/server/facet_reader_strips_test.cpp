// End to end: documents written by the system's own writers, read back
// through IFacetReader, give exactly what was written, for every body, face
// and strip, in whatever order they are asked for.
#include <random>
#include <tuple>

#include "tests/server/facet_fixture.h"

namespace vnf_facet_test {
namespace {

// Face ids shared by the cases; a node's id decides which face its strips join, so ids repeated
// across nodes test how the reader groups them.
constexpr ULONG A = 7, B = 9, C = 12;

// One document to write and the faces the reader must report for it; faces runs parallel to
// bodies, one list per body, and a body without a render cache has an empty list.
struct EndToEndCase {
  const char* what;
  std::vector<BodySpec> bodies;
  // Per body: each face's strip count and style, as the reader must report
  // them.
  std::vector<std::vector<std::pair<LONG, ULONG>>> faces;
};

// Builds a body from its nodes; the form defaults to the node list, while the buffer-record form
// carries no face ids, so its strips all land in the first face.
BodySpec Body(ULONG id, std::vector<FaceDescription> nodes, GeometryStreamForm form = GeometryStreamForm::kNodeList) {
  BodySpec body;
  body.id = id;
  body.nodes = std::move(nodes);
  body.form = form;
  return body;
}

class FacetReaderStripsTest : public FacetTest {};

TEST_F(FacetReaderStripsTest, ReadsBackWhatWasWritten) {
  // Each faces list is (strip count, style) per face; for example, nodes A, A, B, A give {2,5},
  // {1,6}, {1,5} and then an empty {0,0}: the two neighbouring A nodes fill one face, and the
  // spare face is left at the end.
  const EndToEndCase cases[] = {
      {"one strip per face",
       {Body(1, {MakeNode(A, {MakeStrip(1, 4)}, 5), MakeNode(B, {MakeStrip(2, 3)}, 6), MakeNode(C, {MakeStrip(3, 5)})})},
       {{{1, 5}, {1, 6}, {1, 0}}}},
      {"face ids A, A, B, A make three faces",
       {Body(2, {MakeNode(A, {MakeStrip(1, 4), MakeStrip(2, 6)}, 5), MakeNode(B, {MakeStrip(3, 3)}, 6),
                 MakeNode(A, {MakeStrip(4, 4)}, 8)})},
       {{{2, 5}, {1, 6}, {1, 8}}}},
      {"neighbouring nodes of one id leave an extra face without style or strips",
       {Body(3, {MakeNode(A, {MakeStrip(1, 4)}, 5), MakeNode(A, {MakeStrip(2, 3)}, 5), MakeNode(B, {MakeStrip(3, 3)}, 6),
                 MakeNode(A, {MakeStrip(4, 5)}, 5)})},
       {{{2, 5}, {1, 6}, {1, 5}, {0, 0}}}},
      {"a node without strips leaves an extra face",
       {Body(4, {MakeNode(A, {MakeStrip(1, 4), MakeStrip(2, 4)}, 5), MakeNode(B, {}, 6),
                 MakeNode(C, {MakeStrip(3, 3)}, 7)})},
       {{{2, 5}, {1, 7}, {0, 0}}}},
      {"buffer records carry no face ids: one face of all strips",
       {Body(5, {MakeNode(A, {MakeStrip(1, 3)}, 5), MakeNode(B, {MakeStrip(2, 4), MakeStrip(3, 5)}, 6)},
             GeometryStreamForm::kBufferRecords)},
       {{{3, 0}, {0, 0}}}},
      {"the face style is the highest style slot set",
       {Body(6, {MakeNode(A, {MakeStrip(1, 3)}, 0, 4), MakeNode(B, {MakeStrip(2, 3)}, 9, 4)})},
       {{{1, 4}, {1, 9}}}},
      {"faces without normals or texture parameters give zeros",
       {Body(7, {MakeNode(A, {MakeStrip(1, 4, false, false)}, 5), MakeNode(B, {MakeStrip(2, 3, true, false)}, 6),
                 MakeNode(C, {MakeStrip(3, 3, false, true)}, 7)})},
       {{{1, 5}, {1, 6}, {1, 7}}}},
      {"strips of one face with and without texture parameters",
       {Body(8, {MakeNode(A, {MakeStrip(1, 3, true, true), MakeStrip(2, 4, true, false)}, 5)})},
       {{{2, 5}}}},
      {"strips of one vertex and of many",
       {Body(9, {MakeNode(A, {MakeStrip(1, 1), MakeStrip(2, 2), MakeStrip(3, 1500)}, 5)})},
       {{{3, 5}}}},
      {"several bodies, one without a render cache",
       {Body(10, {MakeNode(A, {MakeStrip(1, 4)}, 5)}), [] {
          BodySpec none;
          none.id = 11;
          none.hasCache = false;
          return none;
        }(),
        Body(12, {MakeNode(B, {MakeStrip(2, 3), MakeStrip(3, 3)}, 6), MakeNode(C, {MakeStrip(4, 3)}, 7)})},
       {{{1, 5}}, {}, {{2, 6}, {1, 7}}}},
  };
  // Each case writes its own file, so no case reopens another's document.
  int index = 0;
  for (const EndToEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentSpec spec;
    spec.bodies = c.bodies;
    ASSERT_EQ(Open("case" + std::to_string(index++) + ".vnd", spec), S_OK);
    const std::vector<BodyRead> read = ReadDocument(reader_);
    // Counts and styles are compared before the full arrays, so a wrong grouping shows up as its
    // own failure rather than as a mismatch of arrays.
    ASSERT_EQ(read.size(), c.faces.size());
    for (size_t b = 0; b < read.size(); ++b) {
      std::vector<std::pair<LONG, ULONG>> faces;
      for (const FaceRead& face : read[b].faces) faces.emplace_back(LONG(face.strips.size()), face.style);
      EXPECT_EQ(faces, c.faces[b]) << "body " << b + 1;
    }
    // The whole read, arrays included, must match what the writer was given.
    EXPECT_EQ(read, ExpectedBodies(c.bodies));
    // Vertex by vertex gives the same values.
    for (LONG b = 1; b <= LONG(read.size()); ++b)
      for (LONG f = 1; f <= LONG(read[b - 1].faces.size()); ++f)
        for (LONG s = 1; s <= LONG(read[b - 1].faces[f - 1].strips.size()); ++s)
          EXPECT_EQ(ReadStripByVertex(reader_, b, f, s), read[b - 1].faces[f - 1].strips[s - 1]);
  }
}

// Two bodies with several faces of several strips each.
DocumentSpec TwoBodies() {
  // Body 21 has three faces of 3, 2 and 1 strips; body 22 has two faces of 2 and 4 strips; the
  // range checks below lean on these counts.
  DocumentSpec spec;
  spec.bodies = {
      Body(21, {MakeNode(A, {MakeStrip(1, 4), MakeStrip(2, 5), MakeStrip(3, 6)}, 5),
                MakeNode(B, {MakeStrip(4, 3), MakeStrip(5, 7)}, 6), MakeNode(A, {MakeStrip(6, 4)}, 5)}),
      Body(22, {MakeNode(C, {MakeStrip(7, 8), MakeStrip(8, 3)}, 7),
                MakeNode(B, {MakeStrip(9, 4), MakeStrip(10, 4), MakeStrip(11, 5), MakeStrip(12, 3)}, 8)}),
  };
  return spec;
}

TEST_F(FacetReaderStripsTest, StripsReadInAnyOrderGiveTheSameArrays) {
  const DocumentSpec spec = TwoBodies();
  const std::string path = Write("two.vnd", spec);
  const std::vector<BodyRead> expected = ExpectedBodies(spec.bodies);

  // Orders of the indices 1..count handed to ReadBody: reversed gives 3, 2, 1 for count 3, and
  // twice gives 1, 1, 2, 2, 3, 3.
  auto reversed = [](LONG count) {
    std::vector<LONG> order = InOrder(count);
    std::reverse(order.begin(), order.end());
    return order;
  };
  auto twice = [](LONG count) {
    std::vector<LONG> order;
    for (LONG k = 1; k <= count; ++k) order.insert(order.end(), {k, k});
    return order;
  };
  // The document is opened again before the second pair, so the twice orders start from a fresh
  // open, not from what the reversed reads left loaded.
  ASSERT_EQ(Open(path), S_OK);
  EXPECT_EQ(ReadBody(reader_, 2, reversed), expected[1]);
  EXPECT_EQ(ReadBody(reader_, 1, reversed), expected[0]);
  ASSERT_EQ(Open(path), S_OK);
  EXPECT_EQ(ReadBody(reader_, 1, twice), expected[0]);
  EXPECT_EQ(ReadBody(reader_, 2, twice), expected[1]);

  // Every strip of both bodies in a shuffled order, so that the bodies
  // alternate and each body's strips jump back and forth.
  std::vector<std::tuple<LONG, LONG, LONG>> strips;
  for (LONG b = 1; b <= 2; ++b)
    for (LONG f = 1; f <= LONG(expected[b - 1].faces.size()); ++f)
      for (LONG s = 1; s <= LONG(expected[b - 1].faces[f - 1].strips.size()); ++s) strips.emplace_back(b, f, s);
  // A fixed seed gives the same three shuffles on every run; each round shuffles the previous
  // round's order again and reads it from a fresh Open.
  std::mt19937 random(12345);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Open(path), S_OK);
    std::shuffle(strips.begin(), strips.end(), random);
    // Each strip is read whole and then vertex by vertex; both must give the same expected arrays.
    for (const auto& [b, f, s] : strips) {
      SCOPED_TRACE(testing::Message() << "body " << b << " face " << f << " strip " << s);
      EXPECT_EQ(ReadStrip(reader_, b, f, s), expected[b - 1].faces[f - 1].strips[s - 1]);
      EXPECT_EQ(ReadStripByVertex(reader_, b, f, s), expected[b - 1].faces[f - 1].strips[s - 1]);
    }
  }
}

TEST_F(FacetReaderStripsTest, BodiesReadAlternatelyGiveWhatEachGivesAlone) {
  const std::string path = Write("two.vnd", TwoBodies());
  ASSERT_EQ(Open(path), S_OK);
  // Each body is read alone on its own Open, and these reads are the reference for the interleaved
  // read below.
  const BodyRead first = ReadBody(reader_, 1);
  ASSERT_EQ(Open(path), S_OK);
  const BodyRead second = ReadBody(reader_, 2);

  ASSERT_EQ(Open(path), S_OK);
  // Strip k of every face of body 1, then of body 2, k = 1, 2, ...
  BodyRead alternate[2] = {first, second};
  // Every strip is cleared first, so a strip the loop below never reads stays empty and fails the
  // comparison.
  for (BodyRead& body : alternate)
    for (FaceRead& face : body.faces)
      for (StripRead& strip : face.strips) strip = StripRead();
  // k runs to 4 because the longest face, body 2's second face, has 4 strips; shorter faces are
  // skipped once k passes their count.
  for (size_t k = 0; k < 4; ++k)
    for (LONG b = 1; b <= 2; ++b)
      for (size_t f = 0; f < alternate[b - 1].faces.size(); ++f)
        if (k < alternate[b - 1].faces[f].strips.size())
          alternate[b - 1].faces[f].strips[k] = ReadStrip(reader_, b, LONG(f + 1), LONG(k + 1));
  EXPECT_EQ(alternate[0], first);
  EXPECT_EQ(alternate[1], second);
}

TEST_F(FacetReaderStripsTest, CountsAgreeWithTheStrips) {
  const DocumentSpec spec = TwoBodies();
  ASSERT_EQ(Open("two.vnd", spec), S_OK);
  LONG faces = -1;
  EXPECT_EQ(reader_->get_FaceCount(&faces), S_OK);
  EXPECT_EQ(faces, 3);
  LONG vertices = -1;
  // Body 2, face 2, strip 3 is MakeStrip(11, 5), so 5 vertices; body 1, face 3, strip 1 below is
  // MakeStrip(6, 4), so 4.
  EXPECT_EQ(reader_->get_BodyFaceStripVertCount(2, 2, 3, &vertices), S_OK);
  EXPECT_EQ(vertices, 5);
  EXPECT_EQ(reader_->get_BodyFaceStripVertCount(1, 3, 1, &vertices), S_OK);
  EXPECT_EQ(vertices, 4);

  // Numbers just outside each range.
  struct Case {
    LONG body, face, strip;
  };
  // Each index is one past its range: body 0 or 3 of 2 bodies, face 0 or 4 of body 1's 3, strip 0
  // or 4 of its first face's 3, and strip 5 of body 2's second face, which has 4.
  const Case outside[] = {{0, 1, 1}, {3, 1, 1}, {1, 0, 1}, {1, 4, 1}, {1, 1, 0}, {1, 1, 4}, {2, 2, 5}};
  for (const Case& c : outside) {
    SCOPED_TRACE(testing::Message() << c.body << "/" << c.face << "/" << c.strip);
    LONG count = -1;
    EXPECT_EQ(reader_->get_BodyFaceStripVertCount(c.body, c.face, c.strip, &count), E_INVALIDARG);
    SAFEARRAY* positions = nullptr;
    LONG n = -1;
    EXPECT_EQ(reader_->GetBodyFaceStrip(c.body, c.face, c.strip, &n, &positions, nullptr, nullptr), E_INVALIDARG);
    // A rejected index leaves the array pointer untouched at null.
    EXPECT_EQ(positions, nullptr);
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(reader_->GetBodyFaceStripVertex(c.body, c.face, c.strip, 1, &x, &y, &z, nullptr, nullptr, nullptr,
                                              nullptr, nullptr),
              E_INVALIDARG);
  }
  for (LONG body : {0, 3}) {
    LONG count = -1;
    EXPECT_EQ(reader_->get_BodyFaceCount(body, &count), E_INVALIDARG);
    // The count starts at -1 and a rejected index must still write 0 into it.
    EXPECT_EQ(count, 0);
  }
  for (LONG face : {0, 4}) {
    LONG count = -1;
    ULONG style = 1;
    EXPECT_EQ(reader_->get_BodyFaceStripCount(1, face, &count), E_INVALIDARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader_->get_BodyFaceStyle(1, face, &style), E_INVALIDARG);
    // The style starts at 1, so reading 0 shows that a rejected face index clears the style too.
    EXPECT_EQ(style, 0u);
  }
}

}  // namespace
}  // namespace vnf_facet_test

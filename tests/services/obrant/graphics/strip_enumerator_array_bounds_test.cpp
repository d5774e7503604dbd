// The strip enumerator never reads an array that a buffer lacks: buffers of
// every layout the reader knows, their arrays sized exactly as the record
// format sizes them (so that a read past one is caught under ASan), hung
// into a handle's cache for the walk.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "services/obrant/graphics/render_cache.h"
#include "tests/services/obrant/graphics/strip_walk.h"

using vnf_test::WalkedStrip;
using vnf_test::WalkStrips;

namespace {

// A buffer over arrays of its own, borrowed by the GeometryBuffer.
struct TestBuffer {
  // strips: the vertex counts; every strip is closed by a separator unless
  // closeLast is false for the last.
  TestBuffer(ULONG flags, const std::vector<ULONG>& strips, bool closeLast = true) : buffer(nullptr) {
    const bool twoCoordinates = (flags & kBufferDimensionMask) == 0;
    const size_t perVertex = twoCoordinates ? 2 : 3;
    ULONG vertex = 0;
    ULONG separators = 0;
    for (size_t s = 0; s < strips.size(); ++s) {
      for (ULONG k = 0; k < strips[s]; ++k, ++vertex) {
        coordinates.push_back(100.0 * s + k);
        coordinates.push_back(-1.0 * vertex);
        if (!twoCoordinates) coordinates.push_back(0.5 * vertex + 1);
      }
      if (s + 1 < strips.size() || closeLast) {
        for (size_t c = 0; c < perVertex; ++c) coordinates.push_back(DBL_MAX);
        ++vertex;
        ++separators;
      }
    }
    buffer.vertexCount = vertex;
    buffer.stripCount = separators;
    buffer.flags = flags;
    // The sizes of the record format: normals 3 floats a vertex (per strip:
    // 24 bytes a strip + 12), texture coordinates 2 floats a vertex.
    if (flags & kBufferNormals) {
      const size_t floats = (flags & kBufferPerStrip) ? 6 * separators + 3 : 3 * size_t(vertex);
      for (size_t i = 0; i < floats; ++i) normals.push_back(float(i + 1));
      buffer.normals = normals.data();
    }
    if (flags & kBufferTexture) {
      for (size_t i = 0; i < 2 * size_t(vertex); ++i) texture.push_back(0.5f * float(i + 1));
      buffer.textureCoordinates = texture.data();
    }
    buffer.coordinates = coordinates.data();
  }

  std::vector<double> coordinates;
  std::vector<float> normals;
  std::vector<float> texture;
  GeometryBuffer buffer;
};

// A handle whose level-0 face-strip list is a chain of test nodes; the list
// is taken back before the handle goes, since the nodes are not the pools'.
class MemoryBody {
 public:
  MemoryBody() : graphic_(OpenGraphicForDocument(nullptr)) {}
  ~MemoryBody() {
    if (enumerator_ != nullptr) enumerator_->Release();
    if (graphic_ != nullptr) {
      if (graphic_->localCache() != nullptr) graphic_->localCache()->LevelOfDetail(0)->t1List = nullptr;
      graphic_->Release();
    }
  }

  void Add(ULONG kind, void* data, ULONG id = 0) {
    nodes_.emplace_back(new GeometryNode(kind, data, nullptr, id, 0, 0));
    if (nodes_.size() > 1) nodes_[nodes_.size() - 2]->next = nodes_.back().get();
  }
  void Add(TestBuffer& buffer, ULONG id = 0) { Add(kGeometryBufferType, &buffer.buffer, id); }

  std::vector<WalkedStrip> Walk() {
    EXPECT_NE(nullptr, graphic_);
    if (graphic_ == nullptr || graphic_->localCache() == nullptr) return {};
    graphic_->localCache()->LevelOfDetail(0)->t1List = nodes_.empty() ? nullptr : nodes_[0].get();
    if (enumerator_ == nullptr) {
      EXPECT_EQ(S_OK, graphic_->CreateEnumerator(0, &enumerator_));
    }
    if (enumerator_ == nullptr) return {};
    enumerator_->Reset();
    return WalkStrips(enumerator_);
  }

 private:
  Graphic* graphic_;
  GraphicStripEnumerator* enumerator_ = nullptr;
  std::vector<std::unique_ptr<GeometryNode>> nodes_;
};

std::vector<double> Zeros(size_t n) { return std::vector<double>(n, 0.0); }

TEST(StripEnumeratorArrayBounds, MissingNormalsOrTextureGiveZeros) {
  struct Case {
    ULONG flags;
    bool normals, texture;
  } cases[] = {
      {3 | kBufferNormals | kBufferTexture, true, true},
      {3 | kBufferTexture, false, true},
      {3 | kBufferNormals, true, false},
      {3, false, false},
      // One normal record per strip is no normal per vertex.
      {3 | kBufferNormals | kBufferPerStrip | kBufferTexture, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TestBuffer source(c.flags, {3, 2});
    MemoryBody body;
    body.Add(source, 4);
    const std::vector<WalkedStrip> strips = body.Walk();
    ASSERT_EQ(2u, strips.size());
    // The second strip starts at vertex 4, past the first and its separator.
    const WalkedStrip& second = strips[1];
    EXPECT_EQ((std::vector<double>{100, -4, 3, 101, -5, 3.5}), second.positions);
    EXPECT_EQ((c.normals ? std::vector<double>{13, 14, 15, 16, 17, 18} : Zeros(6)), second.normals);
    EXPECT_EQ((c.texture ? std::vector<double>{4.5, 5.5} : Zeros(2)), second.u);
    EXPECT_EQ((c.texture ? std::vector<double>{5, 6} : Zeros(2)), second.v);
    EXPECT_EQ(4u, second.faceId);
  }
}

TEST(StripEnumeratorArrayBounds, TwoCoordinateVerticesGetZAtZero) {
  // Dimension code 0 keeps x and y; the reader reads no attributes for it.
  TestBuffer source(0 | kBufferNormals | kBufferTexture, {2, 3});
  MemoryBody body;
  body.Add(source);
  const std::vector<WalkedStrip> strips = body.Walk();
  ASSERT_EQ(2u, strips.size());
  EXPECT_EQ((std::vector<double>{0, 0, 0, 1, -1, 0}), strips[0].positions);
  EXPECT_EQ((std::vector<double>{100, -3, 0, 101, -4, 0, 102, -5, 0}), strips[1].positions);
  EXPECT_EQ(Zeros(9), strips[1].normals);
  EXPECT_EQ(Zeros(3), strips[1].u);
}

TEST(StripEnumeratorArrayBounds, ThreeComponentTextureIsSteppedByThree) {
  // Vertex g's u and v are floats 3g and 3g + 1. The array holds the two
  // floats a vertex that the record format sizes for it (12 for six
  // vertices), so vertex 4, whose components would start at 12, gets zeros.
  TestBuffer source(3 | kBufferTexture | kBufferTextureVariant, {2, 2});
  MemoryBody body;
  body.Add(source);
  const std::vector<WalkedStrip> strips = body.Walk();
  ASSERT_EQ(2u, strips.size());
  // Texture float i holds 0.5 * (i + 1).
  EXPECT_EQ((std::vector<double>{0.5, 2}), strips[0].u);
  EXPECT_EQ((std::vector<double>{1, 2.5}), strips[0].v);
  EXPECT_EQ((std::vector<double>{5, 0}), strips[1].u);
  EXPECT_EQ((std::vector<double>{5.5, 0}), strips[1].v);
}

TEST(StripEnumeratorArrayBounds, AStripPastTheEndOfAThreeComponentTextureGetsZeros) {
  // Three strips of two and their separators: nine vertices, 18 floats.
  // The second strip's vertices 3 and 4 start at floats 9 and 12, inside;
  // vertex 6, the third strip's first, would start at 18.
  TestBuffer source(3 | kBufferTexture | kBufferTextureVariant, {2, 2, 2});
  MemoryBody body;
  body.Add(source);
  const std::vector<WalkedStrip> strips = body.Walk();
  ASSERT_EQ(3u, strips.size());
  EXPECT_EQ((std::vector<double>{5, 6.5}), strips[1].u);
  EXPECT_EQ((std::vector<double>{5.5, 7}), strips[1].v);
  EXPECT_EQ(Zeros(2), strips[2].u);
  EXPECT_EQ(Zeros(2), strips[2].v);
}

TEST(StripEnumeratorArrayBounds, NodesWithoutAReadableBufferGiveNoStrips) {
  TestBuffer first(3 | kBufferNormals, {3});
  TestBuffer last(3 | kBufferNormals, {4});
  // A buffer that claims vertices but has no coordinates.
  GeometryBuffer hollow(nullptr);
  hollow.vertexCount = 5;
  hollow.stripCount = 1;
  hollow.flags = 3;
  double point[3] = {1, 2, 3};
  MemoryBody body;
  body.Add(first, 1);
  body.Add(kGeometryBufferType, nullptr, 2);
  body.Add(kGeometryPoint3, point, 3);  // another record is not read as a buffer
  body.Add(kGeometryBufferType, &hollow, 4);
  body.Add(last, 5);
  const std::vector<WalkedStrip> strips = body.Walk();
  ASSERT_EQ(2u, strips.size());
  EXPECT_EQ(1u, strips[0].faceId);
  EXPECT_EQ(5u, strips[1].faceId);
  EXPECT_EQ(12u, strips[1].positions.size());
  // The node without a buffer does not start the previous buffer again.
  MemoryBody tail;
  tail.Add(first, 1);
  tail.Add(kGeometryBufferType, nullptr, 2);
  EXPECT_EQ(1u, tail.Walk().size());
}

TEST(StripEnumeratorArrayBounds, ReaderLayoutsWalkAsTheyAreStored) {
  struct Case {
    std::vector<ULONG> strips;
    bool closeLast;
    std::vector<size_t> expected;  // vertex counts handed out
  } cases[] = {
      {{4}, false, {4}},        // no separator: one strip
      {{3, 2}, false, {3, 2}},  // an open tail
      {{0, 2}, true, {0, 2}},   // a separator first gives an empty strip
      {{2, 0, 1}, true, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    TestBuffer source(3 | kBufferNormals | kBufferTexture, c.strips, c.closeLast);
    MemoryBody body;
    body.Add(source, 6);
    std::vector<size_t> counts;
    for (const WalkedStrip& strip : body.Walk()) {
      counts.push_back(strip.u.size());
      EXPECT_EQ(3 * strip.u.size(), strip.normals.size());
    }
    EXPECT_EQ(c.expected, counts);
  }
}

}  // namespace

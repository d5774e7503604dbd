/*
 * Exercises PrimitiveReader. Bind points it at a GeometryBuffer, and NextStrip then walks the
 * buffer strip by strip until it returns null. Each strip shows through view() as a buffer over
 * that strip's coordinates, with its per-vertex or per-strip arrays moved to match. Strips are
 * split at separator vertices, format() gives the layout Bind derives from the flags, and Clear
 * empties the view. The tests build their buffers over vectors they own and check counts and
 * pointer offsets.
 */
#include "services/obrant/graphics/primitive_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

// A vertex with x and y both equal to S separates strips, and a z of 0 still separates, as the
// fourth case shows. x = S alone makes an ordinary vertex.
constexpr double S = DBL_MAX;

// A borrowed buffer over coordinate values; vertex x values name vertices.
struct Source {
  // The low four flag bits pick two coordinates a vertex when zero, and three otherwise. buffer
  // points into the moved-in vector, so a copied Source would still point at the original's data.
  Source(std::vector<double> values, ULONG flags, ULONG strips) : coordinates(std::move(values)) {
    const ULONG stride = (flags & 0xF) == 0 ? 2 : 3;
    buffer.vertexCount = ULONG(coordinates.size() / stride);
    buffer.stripCount = strips;
    buffer.flags = flags;
    buffer.coordinates = coordinates.data();
  }
  std::vector<double> coordinates;
  GeometryBuffer buffer;
};

// Reads each strip's vertex count through the pointer NextStrip returns, until it returns null.
std::vector<ULONG> StripCounts(PrimitiveReader& reader) {
  std::vector<ULONG> counts;
  while (PrimitiveReader* strip = reader.NextStrip()) counts.push_back(strip->view().vertexCount);
  return counts;
}

TEST(PrimitiveReader, StripsLieBetweenSeparators) {
  struct Case {
    const char* what;
    std::vector<double> coordinates;
    ULONG strips;
    std::vector<ULONG> expected;
  } cases[] = {
      {"no separators: one strip", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, 0, {4}},
      {"empty", {}, 0, {}},
      {"three, separator, two", {1, 0, 0, 2, 0, 0, 3, 0, 0, S, S, S, 4, 0, 0, 5, 0, 0}, 1, {3, 2}},
      {"two and a closing separator", {1, 0, 0, 2, 0, 0, S, S, S}, 1, {2}},
      {"separator first", {S, S, S, 1, 0, 0, 2, 0, 0}, 1, {0, 2}},
      {"two separators in a row", {1, 0, 0, S, S, S, S, S, 0, 2, 0, 0}, 2, {1, 0, 1}},
      {"x = DBL_MAX alone is a vertex", {S, 1, 0, 2, 0, 0, S, S, 5}, 1, {2}},
  };
  // A leading separator yields an empty first strip, a closing one yields no empty last strip, and
  // two in a row yield an empty strip between them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source source(c.coordinates, 3, c.strips);
    PrimitiveReader reader;
    reader.Bind(&source.buffer);
    EXPECT_EQ(c.expected, StripCounts(reader));
    // After NULL nothing more comes until the next Bind; Bind(NULL) restarts.
    EXPECT_EQ(nullptr, reader.NextStrip());
    reader.Bind(nullptr);
    EXPECT_EQ(c.expected, StripCounts(reader));
  }
}

// The scan tests vertices in groups: a separator, or a vertex whose x alone
// is DBL_MAX, at every place of a group and of the rest after the last
// group, in buffers of two and of three coordinates.
TEST(PrimitiveReader, SeparatorsAreFoundWhereverTheyLieInALongBuffer) {
  // Each place of the 14 vertices gets three layouts: a lone separator, a lone x-only vertex, and
  // an x-only vertex followed by a separator. Two mixed layouts are added.
  constexpr ULONG kVertices = 14;
  struct Mark {
    ULONG at;
    bool separator;  // else x = DBL_MAX with a finite y: an ordinary vertex
  };
  std::vector<std::vector<Mark>> layouts;
  for (ULONG at = 0; at < kVertices; ++at) {
    layouts.push_back({{at, true}});
    layouts.push_back({{at, false}});
    if (at + 1 < kVertices) layouts.push_back({{at, false}, {at + 1, true}});
  }
  layouts.push_back({{4, true}, {5, true}, {11, false}, {13, true}});
  layouts.push_back({{1, false}, {2, false}, {3, false}, {9, true}});
  for (ULONG flags : {0u, 3u}) {
    const ULONG stride = flags == 0 ? 2 : 3;
    for (const std::vector<Mark>& layout : layouts) {
      std::vector<double> values;
      std::vector<bool> separator(kVertices, false);
      for (ULONG v = 0; v < kVertices; ++v) {
        // x = v + 1 keeps ordinary vertices apart from S. A mark sets x to S, and y to S for a
        // separator or -S for an ordinary vertex.
        double vertex[3] = {double(v + 1), 0.5, 0.25};
        for (const Mark& mark : layout) {
          if (mark.at != v) continue;
          vertex[0] = S;
          vertex[1] = mark.separator ? S : -S;
          separator[v] = mark.separator;
        }
        values.insert(values.end(), vertex, vertex + stride);
      }
      // The strips a vertex-by-vertex reading finds.
      std::vector<ULONG> expected;
      ULONG run = 0, separators = 0;
      for (ULONG v = 0; v < kVertices; ++v) {
        if (!separator[v]) {
          ++run;
          continue;
        }
        // A separator closes the current run even when the run is empty. Only a trailing run of at
        // least one vertex adds a last strip, matching the closing-separator case.
        expected.push_back(run);
        run = 0;
        ++separators;
      }
      if (run != 0) expected.push_back(run);
      SCOPED_TRACE(testing::Message() << "stride " << stride << ", first mark at " << layout[0].at
                                      << (layout[0].separator ? " (separator)" : " (x alone)") << ", "
                                      << layout.size() << " marks");
      // stripCount is the number of separators, or 1 when there is none.
      Source source(values, flags, separators != 0 ? separators : 1);
      PrimitiveReader reader;
      reader.Bind(&source.buffer);
      EXPECT_EQ(expected, StripCounts(reader));
    }
  }
}

TEST(PrimitiveReader, ViewPointsAtEachStripsCoordinates) {
  Source source({1, 0, 0, 2, 0, 0, 3, 0, 0, S, S, S, 4, 0, 0, 5, 0, 0}, 3, 1);
  PrimitiveReader reader;
  reader.Bind(&source.buffer);
  ASSERT_NE(nullptr, reader.NextStrip());
  // The second strip starts after the separator at vertex 3, so its first x is 4. The view carries
  // the source flags and a stripCount of 0.
  EXPECT_EQ(1.0, reader.view().coordinates[0]);
  EXPECT_EQ(3.0, reader.view().coordinates[6]);
  ASSERT_NE(nullptr, reader.NextStrip());
  EXPECT_EQ(4.0, reader.view().coordinates[0]);
  EXPECT_EQ(5.0, reader.view().coordinates[3]);
  EXPECT_EQ(0u, reader.view().stripCount);
  EXPECT_EQ(source.buffer.flags, reader.view().flags);
}

TEST(PrimitiveReader, FlagsZeroAreReadAsTwoDimensional) {
  // The first Bind of a new reader must derive the format too, although the
  // flags equal the empty view's.
  Source flat({1, 0, 2, 0, S, S, 3, 0}, 0, 1);
  PrimitiveReader reader;
  reader.Bind(&flat.buffer);
  EXPECT_EQ(kReaderTwoCoordinates | kReaderNoAttributes, reader.format());
  // At two coordinates a vertex, 1,0 and 2,0 come before the S,S separator and 3,0 after it,
  // giving strips of 2 and 1.
  EXPECT_EQ((std::vector<ULONG>{2, 1}), StripCounts(reader));
  // Binding again restarts the walk, so after one NextStrip the second strip begins with vertex 3.
  reader.Bind(&flat.buffer);
  reader.NextStrip();
  ASSERT_NE(nullptr, reader.NextStrip());
  EXPECT_EQ(3.0, reader.view().coordinates[0]);

  Source solid({1, 0, 0, S, S, S, 2, 0, 0}, 3, 1);
  // Each Bind derives the format from the new buffer's flags, so switching to three coordinates
  // and back still splits both buffers correctly.
  reader.Bind(&solid.buffer);
  EXPECT_EQ((std::vector<ULONG>{1, 1}), StripCounts(reader));
  reader.Bind(&flat.buffer);
  EXPECT_EQ((std::vector<ULONG>{2, 1}), StripCounts(reader));
}

TEST(PrimitiveReader, FormatFollowsTheFlags) {
  struct Case {
    ULONG flags, format;
  } cases[] = {
      {0x0, 0x500},
      {0x1, 0x401},
      {0x3, 0x3},
      {0x10, 0x500},
      {0x3F3, 0x69203},
      {0x4093, 0xA8003},
      {0x1013, 0x4003},
      {0x2041, 0x2401},
      {0x2043, 0x3003},
  };
  // In every case the format's low two bits equal the flags' low two bits, and 0x10 gives the same
  // 0x500 as 0.
  for (const Case& c : cases) EXPECT_EQ(c.format, ReaderFormatOf(c.flags)) << std::hex << c.flags;
}

// Three strips of 2, 1 and 2 vertices with every per-vertex array and the
// given layout flags.
struct AttributeSource {
  // Separators at vertices 2 and 4 give strips of 2, 1 and 2, starting at vertices 0, 3 and 5.
  // Flags 0x1D3 give three coordinates, with the layout bits ORed on.
  explicit AttributeSource(ULONG layout) {
    coordinates = {0, 0, 0, 1, 0, 0, S, S, S, 2, 0, 0, S, S, S, 3, 0, 0, 4, 0, 0};
    const ULONG n = 7;
    const ULONG s = 2;
    const ULONG colourFloats = (layout & 0x4000) ? 4 : 3;
    for (ULONG i = 0; i < n; ++i) {
      // Each value encodes its vertex: colour floats are 10i + c, texture values i and i + 0.5,
      // and the edge byte i. Normals hold their own float index, so a strip's offset can be read
      // from its first value.
      for (ULONG c = 0; c < colourFloats; ++c) colours.push_back(float(10 * i + c));
      texture.push_back(float(i));
      texture.push_back(float(i) + 0.5f);
      edges.push_back(BYTE(i));
    }
    buffer.vertexCount = n;
    buffer.stripCount = s;
    buffer.flags = 0x1D3 | layout;
    // The normals and auxiliary arrays take the sizes the buffer itself reports for these flags,
    // so their stepping matches the layout.
    const GeometryArraySizes sizes = buffer.Sizes();
    normals.resize(sizes.normals / sizeof(float));
    for (size_t i = 0; i < normals.size(); ++i) normals[i] = float(i);
    auxiliary.resize(sizes.auxiliary);
    buffer.auxiliary = auxiliary.data();
    buffer.coordinates = coordinates.data();
    buffer.normals = normals.data();
    buffer.textureCoordinates = texture.data();
    buffer.colours = colours.data();
    buffer.edgeFlags = edges.data();
  }
  std::vector<double> coordinates;
  std::vector<float> normals, texture, colours;
  std::vector<BYTE> edges, auxiliary;
  GeometryBuffer buffer;
};

TEST(PrimitiveReader, PerVertexArraysMoveWithTheStrips) {
  AttributeSource source(0);
  PrimitiveReader reader;
  reader.Bind(&source.buffer);
  const ULONG firstVertex[] = {0, 3, 5};
  for (ULONG v : firstVertex) {
    ASSERT_NE(nullptr, reader.NextStrip());
    const GeometryBuffer& view = reader.view();
    // Normals advance three floats a vertex, so a strip starting at vertex v reads 3v. Texture and
    // colour give v and 10v.
    EXPECT_EQ(float(3 * v), view.normals[0]) << v;
    EXPECT_EQ(float(v), view.textureCoordinates[0]) << v;
    EXPECT_EQ(float(10 * v), view.colours[0]) << v;
    EXPECT_EQ(BYTE(v), view.edgeFlags[0]) << v;
  }
  EXPECT_EQ(nullptr, reader.NextStrip());
}

TEST(PrimitiveReader, RgbaColoursStepFourFloats) {
  AttributeSource source(0x4000);
  PrimitiveReader reader;
  reader.Bind(&source.buffer);
  reader.NextStrip();
  reader.NextStrip();
  ASSERT_NE(nullptr, reader.NextStrip());
  // With 0x4000, colours take four floats each, so the third strip, from vertex 5, starts at float
  // 20.
  EXPECT_EQ(&source.colours[4 * 5], reader.view().colours);
}

TEST(PrimitiveReader, TextureVariantStepsAsTheArrayWasSized) {
  AttributeSource source(0x2000);
  PrimitiveReader reader;
  reader.Bind(&source.buffer);
  reader.NextStrip();
  reader.NextStrip();
  ASSERT_NE(nullptr, reader.NextStrip());
  // Two floats a vertex: the last strip's texture coordinates end with the
  // array, not 12 bytes a vertex past it.
  EXPECT_EQ(&source.texture[2 * 5], reader.view().textureCoordinates);
  EXPECT_EQ(source.texture.data() + source.texture.size(),
            reader.view().textureCoordinates + 2 * reader.view().vertexCount);
}

TEST(PrimitiveReader, PerStripNormalsStepARecordAStripWithinTheArray) {
  AttributeSource source(0x1000);
  // Per-strip normals use records of six floats, 24 bytes: 2 * 6 + 3 = 15 floats for stripCount 2.
  ASSERT_EQ(2u * 6 + 3, source.normals.size());
  PrimitiveReader reader;
  reader.Bind(&source.buffer);
  const BYTE* start = reinterpret_cast<const BYTE*>(source.normals.data());
  for (int strip = 0; strip < 3; ++strip) {
    ASSERT_NE(nullptr, reader.NextStrip());
    EXPECT_EQ(start + 24 * strip, reinterpret_cast<const BYTE*>(reader.view().normals)) << strip;
  }
  // More strips than the strip count provides records for get no normals.
  source.buffer.stripCount = 1;
  source.normals.resize(2 * 6 + 3 - 6);
  source.buffer.normals = source.normals.data();
  reader.Bind(&source.buffer);
  // With stripCount 1 and 9 floats, the first two strips get records at floats 0 and 6, and the
  // third gets null.
  EXPECT_EQ(source.normals.data(), reader.NextStrip()->view().normals);
  EXPECT_EQ(source.normals.data() + 6, reader.NextStrip()->view().normals);
  EXPECT_EQ(nullptr, reader.NextStrip()->view().normals);
  EXPECT_EQ(nullptr, reader.NextStrip());
}

TEST(PrimitiveReader, AuxiliaryArrayStepsAsItWasSized) {
  AttributeSource perVertex(0x20);
  // Per vertex the auxiliary array holds 8 bytes, 56 for 7 vertices, so the third strip starts at
  // byte 40.
  ASSERT_EQ(7u * 8, perVertex.auxiliary.size());
  PrimitiveReader reader;
  reader.Bind(&perVertex.buffer);
  reader.NextStrip();
  reader.NextStrip();
  ASSERT_NE(nullptr, reader.NextStrip());
  EXPECT_EQ(&perVertex.auxiliary[8 * 5], reader.view().auxiliary);

  // Per strip the array holds 8 bytes in all: it never moves.
  AttributeSource perStrip(0x1020);
  ASSERT_EQ(8u, perStrip.auxiliary.size());
  reader.Bind(&perStrip.buffer);
  while (PrimitiveReader* strip = reader.NextStrip()) EXPECT_EQ(perStrip.auxiliary.data(), strip->view().auxiliary);
}

TEST(PrimitiveReader, EdgeLineBuffersMoveNoAttributes) {
  AttributeSource source(0);
  // Low nibble 1 makes an edge-line buffer. The second strip's normals and texture coordinates
  // stay at the array starts, while its edge flags move to vertex 3.
  source.buffer.flags = (source.buffer.flags & ~0xFu) | 1;
  PrimitiveReader reader;
  reader.Bind(&source.buffer);
  reader.NextStrip();
  ASSERT_NE(nullptr, reader.NextStrip());
  EXPECT_EQ(source.normals.data(), reader.view().normals);
  EXPECT_EQ(source.texture.data(), reader.view().textureCoordinates);
  EXPECT_EQ(&source.edges[3], reader.view().edgeFlags);
}

TEST(PrimitiveReader, ClearEmptiesTheViewAndLeavesTheSource) {
  AttributeSource source(0);
  // With kBufferOwned set on the source, the view carries that flag too. Clear zeroes the view's
  // flags, coordinates and format, and NextStrip then returns null.
  source.buffer.flags |= kBufferOwned;
  {
    PrimitiveReader reader;
    reader.Bind(&source.buffer);
    reader.NextStrip();
    EXPECT_EQ(source.buffer.flags, reader.view().flags);
    reader.Clear();
    EXPECT_EQ(0u, reader.view().flags);
    EXPECT_EQ(nullptr, reader.view().coordinates);
    EXPECT_EQ(0u, reader.format());
    EXPECT_EQ(nullptr, reader.NextStrip());
  }
  {
    // A reader destroyed while bound to this buffer leaves the source's data in place:
    // coordinates[18], vertex 6's x, is still 4.
    PrimitiveReader reader;
    reader.Bind(&source.buffer);
    reader.NextStrip();
  }
  EXPECT_EQ(4.0, source.coordinates[18]);
  source.buffer.flags &= ~kBufferOwned;
}

}  // namespace

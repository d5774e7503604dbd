/*
 * Tests GeometryBuffer::EdgeLines, which turns a strip buffer's visible edges into polylines
 * separated by DBL_MAX vertices. StripSource builds borrowed input whose x coordinate encodes
 * strip and vertex, and Polylines decodes the output back into those numbers. The cases cover
 * perimeter order, the rule that an edge follows the flag of the vertex it leaves, null results,
 * several strips, 2-D input, a missing flag bit, the shared scratch used for a null output, and
 * the scratch's memory.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/graphics/geometry_buffer.h"

namespace {

// A borrowed buffer of strips; vertex i of strip k lies at (100k + i, 2i, 7)
// (x and y only for a 2-D buffer), so that an output point names its vertex.
struct StripSource {
  // Between strips it appends a separator vertex (DBL_MAX in every coordinate) with edge flag 0
  // and adds one to stripCount, so three strips give stripCount 2.
  StripSource(const std::vector<std::vector<BYTE>>& strips, bool twoD = false) {
    const int stride = twoD ? 2 : 3;
    for (size_t k = 0; k < strips.size(); ++k) {
      for (size_t i = 0; i < strips[k].size(); ++i) {
        coordinates.push_back(100.0 * k + i);
        coordinates.push_back(2.0 * i);
        if (!twoD) coordinates.push_back(7.0);
        edges.push_back(strips[k][i]);
      }
      if (k + 1 < strips.size()) {
        for (int c = 0; c < stride; ++c) coordinates.push_back(DBL_MAX);
        edges.push_back(0);
        ++buffer.stripCount;
      }
    }
    buffer.vertexCount = ULONG(edges.size());
    // Low bits 3 for 3-D coordinates or 0 for 2-D. Without 0x100, EdgeLines ignores the edge flags
    // and returns null, as the noFlags case below shows.
    buffer.flags = (twoD ? 0 : 3) | 0x100;
    buffer.coordinates = coordinates.data();
    buffer.edgeFlags = edges.data();
  }
  std::vector<double> coordinates;
  std::vector<BYTE> edges;
  GeometryBuffer buffer;
};

// The output as polylines of vertex numbers 100k + i; an empty polyline
// stands for two separators in a row.
std::vector<std::vector<int>> Polylines(const GeometryBuffer* out) {
  // Starts with one open polyline. Each separator closes it and opens another, so output that ends
  // in a separator leaves an empty last entry, which is checked and dropped.
  std::vector<std::vector<int>> lines(1);
  for (ULONG v = 0; v < out->vertexCount; ++v) {
    const double* p = out->coordinates + 3 * v;
    if (p[0] == DBL_MAX && p[1] == DBL_MAX) {
      lines.emplace_back();
      continue;
    }
    // int(x) is 100k + i, the vertex's number.
    lines.back().push_back(int(p[0]));
  }
  EXPECT_TRUE(lines.back().empty()) << "the last polyline is not closed";
  lines.pop_back();
  return lines;
}

typedef std::vector<std::vector<int>> Lines;

// A strip's outline starts at vertex 0, climbs the odd vertices and comes back down the even ones.
// Six vertices give 0, 1, 3, 5, 4, 2, 0. Flags 1, 2 and 3 all make an edge visible. In {3, 0, 3,
// 3}, the edge 1 to 3 leaves vertex 1 (flag 0) and is dropped, which splits the outline into {0,
// 1} and {3, 2, 0}.
TEST(EdgeLines, PerimeterRunsUpTheOddAndDownTheEvenVertices) {
  struct Case {
    std::vector<BYTE> flags;
    Lines expected;
  } cases[] = {
      {{3, 3, 3}, {{0, 1, 2, 0}}},
      {{3, 3, 3, 3}, {{0, 1, 3, 2, 0}}},
      {{1, 2, 1, 2, 1}, {{0, 1, 3, 4, 2, 0}}},
      {{3, 3, 3, 3, 3, 3}, {{0, 1, 3, 5, 4, 2, 0}}},
      // Each edge is governed by the flag of the vertex it leaves.
      {{3, 0, 3, 3}, {{0, 1}, {3, 2, 0}}},
      {{0, 3, 3, 3}, {{1, 3, 2, 0}}},
      {{3, 0, 3, 0, 3}, {{0, 1}, {}, {4, 2, 0}}},
      {{3, 3, 0, 3}, {{0, 1, 3, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    StripSource source({c.flags});
    GeometryBuffer out;
    const GeometryBuffer* lines = source.buffer.EdgeLines(&out);
    ASSERT_EQ(&out, lines);
    EXPECT_EQ(c.expected, Polylines(lines));
    // The output holds only coordinates: no normals and no edge flags.
    EXPECT_EQ(0x10000001u, out.flags);
    EXPECT_EQ(nullptr, out.normals);
    EXPECT_EQ(nullptr, out.edgeFlags);
  }
}

TEST(EdgeLines, NoVisibleEdgeGivesNull) {
  // Flags 0 or 4 mark no edge visible, and a two-vertex strip yields no edge even with flags of 3.
  const std::vector<BYTE> cases[] = {{0, 0, 0, 0}, {4, 4, 4, 4}, {3, 3}};
  for (const std::vector<BYTE>& flags : cases) {
    StripSource source({flags});
    GeometryBuffer out;
    EXPECT_EQ(nullptr, source.buffer.EdgeLines(&out));
  }
}

TEST(EdgeLines, StripsAreWalkedOneByOne) {
  // The middle two-vertex strip adds nothing; the third strip's vertices are numbered 200 onward,
  // and the output's stripCount matches its two polylines.
  StripSource source({{3, 3, 3}, {3, 3}, {3, 3, 3, 3}});
  GeometryBuffer out;
  ASSERT_EQ(&out, source.buffer.EdgeLines(&out));
  EXPECT_EQ((Lines{{0, 1, 2, 0}, {200, 201, 203, 202, 200}}), Polylines(&out));
  EXPECT_EQ(2u, out.stripCount);
}

TEST(EdgeLines, TwoDimensionalSourceIsReadTwoCoordinatesAVertex) {
  // 2-D input is read two coordinates a vertex but written three a vertex, with z set to 0. The
  // second strip's vertices are 100 to 102.
  StripSource source({{3, 3, 3, 3}, {3, 3, 3}}, true);
  GeometryBuffer out;
  ASSERT_EQ(&out, source.buffer.EdgeLines(&out));
  EXPECT_EQ((Lines{{0, 1, 3, 2, 0}, {100, 101, 102, 100}}), Polylines(&out));
  for (ULONG v = 0; v < out.vertexCount; ++v) {
    const double* p = out.coordinates + 3 * v;
    if (p[0] == DBL_MAX) continue;
    // y is recovered as 2i from the vertex number, which shows that the right pair of input
    // coordinates was read.
    EXPECT_EQ(2.0 * (int(p[0]) % 100), p[1]);
    EXPECT_EQ(0.0, p[2]);
  }
}

// out already holds one vertex. Both calls below return null without touching it: one source lacks
// the 0x100 flag, and the other has no vertices.
TEST(EdgeLines, SourceWithoutEdgeFlagsOrVerticesLeavesOutAlone) {
  GeometryBuffer out;
  const double p[3] = {1, 2, 3};
  out.AddVertex(1, p, nullptr, nullptr, nullptr, nullptr);
  StripSource noFlags({{3, 3, 3}});
  noFlags.buffer.flags = 3;
  EXPECT_EQ(nullptr, noFlags.buffer.EdgeLines(&out));
  GeometryBuffer empty;
  empty.flags = 0x103;
  EXPECT_EQ(nullptr, empty.EdgeLines(&out));
  EXPECT_EQ(1u, out.vertexCount);
  EXPECT_EQ(1.0, out.coordinates[0]);
}

// A null output selects the shared EdgeLineScratch buffer, and a later call overwrites it rather
// than appending.
TEST(EdgeLines, NullOutputSelectsTheSharedScratch) {
  StripSource source({{3, 3, 3}});
  EXPECT_EQ(EdgeLineScratch(), source.buffer.EdgeLines(nullptr));
  EXPECT_EQ((Lines{{0, 1, 2, 0}}), Polylines(EdgeLineScratch()));
  // A second call starts the scratch afresh.
  StripSource other({{3, 3, 3, 3}});
  EXPECT_EQ((Lines{{0, 1, 3, 2, 0}}), Polylines(other.buffer.EdgeLines(nullptr)));
}

// A counting allocator backs the scratch; GetBlockSize with -1 is read here as the bytes it still
// holds.
TEST(EdgeLines, ScratchHoldsNoMemoryAfterItsCleanUp) {
  JMemAllocator* counting = new JMemAllocator(0, nullptr);
  {
    GeometryBuffer scratch(counting);
    StripSource first({{3, 3, 3, 3}});
    ASSERT_EQ(&scratch, first.buffer.EdgeLines(&scratch));
    // The scratch is still read after EdgeLines has returned.
    GeometryBuffer copy;
    ASSERT_EQ(S_OK, copy.CopyPacked(&scratch));
    // Five outline points 0, 1, 3, 2, 0 plus the closing separator make 6 vertices.
    EXPECT_EQ(6u, copy.vertexCount);
    // A call that finds nothing resets the scratch but keeps its arrays.
    StripSource none({{0, 0, 0}});
    EXPECT_EQ(nullptr, none.buffer.EdgeLines(&scratch));
    EXPECT_GT(counting->GetBlockSize(reinterpret_cast<void*>(-1)), 0u);
    scratch.FreeArrays();
    EXPECT_EQ(0u, counting->GetBlockSize(reinterpret_cast<void*>(-1)));
  }
  // Released only after the scratch has gone out of scope at the end of the block above.
  counting->Release();
}

}  // namespace

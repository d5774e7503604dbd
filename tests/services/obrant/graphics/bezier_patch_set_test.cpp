/*
 * Checks the Bézier patch set that start-up loads. Every record must be a polynomial patch with
 * clamped knots, no weights and no trim loops, and its knot vectors must sit end to end in one
 * shared block. Further tests reload the set and expect the same storage, compare exact pole rows
 * for the rim and bottom patches, and bound each group of four patches by quadrant and height.
 * They also check the spout and handle extents, require neighbouring patches to share boundary
 * poles bit for bit, and require every coordinate to be a float widened to double. Patch, Pole, F
 * and ExpectPoints are helpers shared by all tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "services/obrant/graphics/bezier_patch_set.h"

// The test main runs the start-up, which loads the set.

namespace {

// Looks a record up by index and reports a null result as a test failure; the tests only pass
// indices below kPatchCount.
const NurbsSurfaceRecord& Patch(uint32_t index) {
  const NurbsSurfaceRecord* record = BezierPatchSet::Patch(index);
  EXPECT_NE(nullptr, record);
  return *record;
}

// Poles are stored one v-row after another, each row uOrder long, so for a 4 × 4 patch pole (u 3,
// v 2) is poles[2 * 4 + 3] = poles[11]. The first test checks that uOrder equals uPoleCount, so
// this stride matches the storage.
const Vector3& Pole(const NurbsSurfaceRecord& r, uint32_t u, uint32_t v) { return r.poles[v * r.uOrder + u]; }

// The data set's coordinates are single-precision values widened to double.
double F(double value) { return double(float(value)); }

// Compares the expected list in storage order. Each expected decimal passes through F, so a
// literal such as 1.4 matches the stored 1.39999997615814209.
void ExpectPoints(const std::vector<Vector3>& expected, const NurbsSurfaceRecord& r) {
  // The count is asserted before the loop so that the loop never reads past the record's poles;
  // the cast keeps the product in size_t.
  ASSERT_EQ(expected.size(), size_t(r.uPoleCount) * r.vPoleCount);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(F(expected[i].x), r.poles[i].x);
    EXPECT_EQ(F(expected[i].y), r.poles[i].y);
    EXPECT_EQ(F(expected[i].z), r.poles[i].z);
  }
}

bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// Patches 12 to 15 (the bottom) have order 2 in u, so they are linear across with 2 × 4 poles; all
// others are 4 × 4. With 32 patches the total is 28 × 16 + 4 × 8 = 480 poles.
TEST(BezierPatchSet, EveryRecordIsAPolynomialBezierPatch) {
  // The index one past the last patch must give null rather than a record.
  EXPECT_EQ(nullptr, BezierPatchSet::Patch(BezierPatchSet::kPatchCount));
  uint32_t poles = 0;
  // The expected knot pointers start at patch 0's knots; each later record must begin exactly
  // where the previous record's knots end.
  const double* nextU = Patch(0).uKnots;
  const double* nextV = Patch(0).vKnots;
  for (uint32_t i = 0; i < BezierPatchSet::kPatchCount; ++i) {
    SCOPED_TRACE(i);
    const NurbsSurfaceRecord& r = Patch(i);
    const uint32_t uOrder = i >= 12 && i <= 15 ? 2 : 4;
    EXPECT_EQ(uOrder, r.uOrder);
    EXPECT_EQ(4, r.vOrder);
    EXPECT_EQ(uOrder, r.uPoleCount);
    EXPECT_EQ(4u, r.vPoleCount);
    EXPECT_EQ(2 * uOrder, r.uKnotCount);
    EXPECT_EQ(8u, r.vKnotCount);
    EXPECT_EQ(nullptr, r.weights);
    EXPECT_EQ(-1.0, r.constant);
    EXPECT_EQ(0u, r.words[0]);
    EXPECT_EQ(0u, r.words[1]);
    EXPECT_EQ(nullptr, r.loops2D.loops);
    EXPECT_EQ(0u, r.loops2D.count);
    EXPECT_EQ(nullptr, r.loops3D.loops);
    EXPECT_EQ(0u, r.loops3D.count);
    EXPECT_EQ(0, r.flag);
    for (uint8_t f : r.flags) EXPECT_EQ(1, f);
    EXPECT_EQ(0, r.reserved[0]);
    EXPECT_EQ(0, r.reserved[1]);
    EXPECT_EQ(0.0, r.parameterRange[0]);
    EXPECT_EQ(0.0, r.parameterRange[1]);
    EXPECT_EQ(1.0, r.parameterRange[2]);
    EXPECT_EQ(1.0, r.parameterRange[3]);
    // Clamped knots: uOrder zeros, then uOrder ones. For order 4 that is 0 0 0 0 1 1 1 1, and for
    // the bottom patches 0 0 1 1.
    for (uint32_t k = 0; k < r.uKnotCount; ++k) EXPECT_EQ(k < uOrder ? 0.0 : 1.0, r.uKnots[k]);
    for (uint32_t k = 0; k < r.vKnotCount; ++k) EXPECT_EQ(k < 4 ? 0.0 : 1.0, r.vKnots[k]);
    // The knot vectors follow one another in one block for u and one for v.
    EXPECT_EQ(nextU, r.uKnots);
    EXPECT_EQ(nextV, r.vKnots);
    // Advances by this record's knot count, for example 8 doubles past a cubic patch or 4 past a
    // bottom patch.
    nextU = r.uKnots + r.uKnotCount;
    nextV = r.vKnots + r.vKnotCount;
    poles += r.uPoleCount * r.vPoleCount;
  }
  EXPECT_EQ(480u, poles);
}

// The record is copied by value, so before keeps the pointers from the first load. A second Load
// must keep the same pole and knot storage. Patch 13 is a bottom patch, so its u knots are 0 0 1
// 1.
TEST(BezierPatchSet, LoadingAgainGivesTheSameSet) {
  const NurbsSurfaceRecord before = Patch(13);
  BezierPatchSet::Load();
  const NurbsSurfaceRecord& after = Patch(13);
  EXPECT_EQ(before.poles, after.poles);
  EXPECT_EQ(before.uKnots, after.uKnots);
  EXPECT_EQ(0.0, after.uKnots[1]);
  EXPECT_EQ(1.0, after.uKnots[2]);
}

TEST(BezierPatchSet, RimPatchRows) {
  const NurbsSurfaceRecord& rim = Patch(0);
  // 1.4 narrowed to float and widened back gives exactly this double.
  EXPECT_EQ(1.39999997615814209, rim.poles[0].x);
  // Row v = 0 lies in the plane z = 0 and row v = 3 in the plane x = 0, so patch 0 sweeps a
  // quarter turn from +x to -z. Inside each row, u runs across the rim's profile.
  const std::vector<Vector3> expected = {
      {1.4, 2.25, 0},       {1.3375, 2.38125, 0},       {1.4375, 2.38125, 0},       {1.5, 2.25, 0},
      {1.4, 2.25, -0.784},  {1.3375, 2.38125, -0.749},  {1.4375, 2.38125, -0.805},  {1.5, 2.25, -0.84},
      {0.784, 2.25, -1.4},  {0.749, 2.38125, -1.3375},  {0.805, 2.38125, -1.4375},  {0.84, 2.25, -1.5},
      {0, 2.25, -1.4},      {0, 2.38125, -1.3375},      {0, 2.38125, -1.4375},      {0, 2.25, -1.5},
  };
  ExpectPoints(expected, rim);
}

// Each v-row of this linear patch pairs an outer point (u = 0) with the centre of the base (u =
// 1).
TEST(BezierPatchSet, BottomPatchRows) {
  const std::vector<Vector3> expected = {
      {1.5, 0, 0}, {0, 0, 0}, {1.5, 0, -0.84}, {0, 0, 0}, {0.84, 0, -1.5}, {0, 0, 0}, {0, 0, -1.5}, {0, 0, 0},
  };
  ExpectPoints(expected, Patch(12));
}

// Each group is four consecutive patches, one per quadrant. yLow and yHigh must be exactly the
// least and greatest y over all of the group's poles; the bottom group is flat at y = 0.
TEST(BezierPatchSet, GroupsLieInTheirQuadrantsAndHeights) {
  struct Group {
    uint32_t first;
    double yLow;
    double yHigh;
  };
  const Group groups[] = {
      {0, 2.25, 2.38125}, {4, 0.75, 2.25}, {8, 0, 0.75}, {12, 0, 0}, {16, 2.55, 3.0}, {20, 2.25, 2.55},
  };
  // x and z signs of the four quadrants, in table order.
  const int xSign[4] = {1, -1, -1, 1};
  // Quadrant q requires x * xSign[q] >= 0 and z * zSign[q] >= 0. For example q = 0 has x >= 0 and
  // z <= 0, which agrees with patch 0's rows. A zero coordinate passes either sign.
  const int zSign[4] = {-1, -1, 1, 1};
  for (const Group& g : groups) {
    for (uint32_t q = 0; q < 4; ++q) {
      SCOPED_TRACE(g.first + q);
      const NurbsSurfaceRecord& r = Patch(g.first + q);
      // Sentinels that any real pole replaces on the first comparison.
      double yMin = 1e9, yMax = -1e9;
      for (uint32_t i = 0; i < r.uPoleCount * r.vPoleCount; ++i) {
        const Vector3& p = r.poles[i];
        EXPECT_GE(p.x * xSign[q], 0.0);
        EXPECT_GE(p.z * zSign[q], 0.0);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
      }
      // The extremes must be hit exactly, so every group has at least one pole at each bound.
      EXPECT_EQ(F(g.yLow), yMin);
      EXPECT_EQ(F(g.yHigh), yMax);
    }
  }
  // The knob's top is one point, shared by every profile.
  for (uint32_t q = 16; q < 20; ++q)
    for (uint32_t v = 0; v < 4; ++v) EXPECT_TRUE(Same(Vector3(0, 3.0, 0), Pole(Patch(q), 0, v)));
}

// Patches 24 to 31: the lower spout halves (24, 26) reach x = 3.3, the tip halves (25, 27) reach x
// = 3.525, and the handle (28 to 31) reaches x = -3.0. All of them stay within y 0.45 to 2.3625.
TEST(BezierPatchSet, SpoutAndHandleReach) {
  // Spout halves for z <= 0 (24, 25) and z >= 0 (26, 27); handle halves for
  // z >= 0 (28, 29) and z <= 0 (30, 31).
  const int zSign[8] = {-1, -1, 1, 1, 1, 1, -1, -1};
  double spoutLowerMax = -1e9, tipMax = -1e9, handleMin = 1e9, yMin = 1e9, yMax = -1e9;
  for (uint32_t i = 24; i < 32; ++i) {
    const NurbsSurfaceRecord& r = Patch(i);
    for (uint32_t k = 0; k < 16; ++k) {
      const Vector3& p = r.poles[k];
      if (i == 24 || i == 26) spoutLowerMax = std::max(spoutLowerMax, p.x);
      if (i == 25 || i == 27) tipMax = std::max(tipMax, p.x);
      if (i >= 28) handleMin = std::min(handleMin, p.x);
      // zSign is indexed from patch 24, so zSign[0] covers patch 24.
      EXPECT_GE(p.z * zSign[i - 24], 0.0) << i;
      yMin = std::min(yMin, p.y);
      yMax = std::max(yMax, p.y);
    }
  }
  EXPECT_EQ(F(3.3), spoutLowerMax);
  EXPECT_EQ(F(3.525), tipMax);
  EXPECT_EQ(F(-3.0), handleMin);
  EXPECT_EQ(F(0.45), yMin);
  EXPECT_EQ(F(2.3625), yMax);
  // The lower spout ends in the opening at y = 2.25 that reaches x = 3.3.
  for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(F(2.25), Pole(Patch(24), 3, v).y);
  // The last u-column of patch 24 runs from (2.7, 2.25, 0) at v = 0 to (3.3, 2.25, 0) at v = 3.
  EXPECT_TRUE(Same(Vector3(F(2.7), F(2.25), 0), Pole(Patch(24), 3, 0)));
  EXPECT_TRUE(Same(Vector3(F(3.3), F(2.25), 0), Pole(Patch(24), 3, 3)));
}

// Neighbouring patches share their boundary control points exactly, which a
// mistyped value would break.
TEST(BezierPatchSet, NeighbouringPatchesShareTheirSeams) {
  // U0 and ULast are the first and last pole columns (fixed u, all v); V0 and VLast are the first
  // and last pole rows (fixed v, all u).
  enum Edge { U0, ULast, V0, VLast };
  struct Seam {
    uint32_t a;
    Edge edgeA;
    uint32_t b;
    Edge edgeB;
  };
  std::vector<Seam> seams;
  for (uint32_t q = 0; q < 4; ++q) {
    // In each group, quadrant q's last row must equal quadrant q + 1's first row. The modulo joins
    // quadrant 3 back to 0, which closes the ring.
    for (uint32_t group : {0u, 4u, 8u, 12u, 16u, 20u}) seams.push_back({group + q, VLast, group + (q + 1) % 4, V0});
    seams.push_back({0 + q, ULast, 4 + q, U0});    // rim to upper body
    seams.push_back({4 + q, ULast, 8 + q, U0});    // upper to lower body
    seams.push_back({8 + q, ULast, 12 + q, U0});   // lower body to bottom
    seams.push_back({16 + q, ULast, 20 + q, U0});  // knob to lid
  }
  // Each spout and handle half joins its continuation along u. The z <= 0 and z >= 0 halves meet
  // along v twice, once at each end of their v range.
  const Seam pairs[] = {
      {24, ULast, 25, U0}, {26, ULast, 27, U0}, {24, V0, 26, VLast}, {24, VLast, 26, V0}, {25, V0, 27, VLast},
      {25, VLast, 27, V0}, {28, ULast, 29, U0}, {30, ULast, 31, U0}, {28, V0, 30, VLast}, {28, VLast, 30, V0},
      {29, V0, 31, VLast}, {29, VLast, 31, V0},
  };
  seams.insert(seams.end(), std::begin(pairs), std::end(pairs));
  // Collects an edge's poles in increasing order of the other index, so two edges are compared
  // point by point in the same direction.
  auto edge = [](const NurbsSurfaceRecord& r, Edge e) {
    std::vector<Vector3> points;
    if (e == U0 || e == ULast)
      for (uint32_t v = 0; v < r.vOrder; ++v) points.push_back(Pole(r, e == U0 ? 0 : r.uOrder - 1u, v));
    else
      for (uint32_t u = 0; u < r.uOrder; ++u) points.push_back(Pole(r, u, e == V0 ? 0 : r.vOrder - 1u));
    return points;
  };
  for (const Seam& s : seams) {
    SCOPED_TRACE(testing::Message() << s.a << " / " << s.b);
    const std::vector<Vector3> a = edge(Patch(s.a), s.edgeA);
    const std::vector<Vector3> b = edge(Patch(s.b), s.edgeB);
    // A cubic edge has 4 points and a bottom patch's v-row has 2, so a seam pairing different edge
    // lengths fails here before the loop.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(Same(a[i], b[i])) << i;
  }
  // The bottom closes at the centre of the base.
  for (uint32_t q = 12; q < 16; ++q)
    for (uint32_t v = 0; v < 4; ++v) EXPECT_TRUE(Same(Vector3(0, 0, 0), Pole(Patch(q), 1, v)));
}

// Narrowing through float must change no coordinate, so every pole is exactly representable in
// single precision.
TEST(BezierPatchSet, CoordinatesAreSinglePrecision) {
  for (uint32_t i = 0; i < BezierPatchSet::kPatchCount; ++i) {
    const NurbsSurfaceRecord& r = Patch(i);
    for (uint32_t k = 0; k < r.uPoleCount * r.vPoleCount; ++k) {
      EXPECT_EQ(F(r.poles[k].x), r.poles[k].x);
      EXPECT_EQ(F(r.poles[k].y), r.poles[k].y);
      EXPECT_EQ(F(r.poles[k].z), r.poles[k].z);
    }
  }
}

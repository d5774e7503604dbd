// The byte sizes of geometry records, nodes, node lists and composite items,
// measured on records built here.
#include "services/obrant/graphics/geometry_size.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_records.h"
#include "services/obrant/graphics/nurbs_curve_record.h"
#include "services/obrant/graphics/nurbs_surface_record.h"
#include "services/obrant/graphics/size_accounting_arena.h"
#include "services/obrant/graphics/strip_record.h"

namespace {

// A buffer whose counts and flags say what it holds; its arrays are never
// touched by the size accounting, so none are allocated.
struct SizedBuffer {
  GeometryBuffer buffer;
  SizedBuffer(ULONG vertices, ULONG flags) {
    buffer.vertexCount = vertices;
    buffer.flags = flags;
  }
  ~SizedBuffer() {
    buffer.vertexCount = 0;
    buffer.flags = 0;
  }
};

constexpr ULONG k3D = 1;

TEST(GeometrySize, FixedSizeCodesAndUnknownCodes) {
  struct Case {
    int code;
    ULONG bytes;
  } cases[] = {{3, 64},  {116, 64}, {15, 80},  {16, 96},  {40, 24}, {140, 16}, {103, 48}, {115, 48},
               {105, 0}, {145, 0},  {0, 8},    {1, 8},    {2, 8},   {146, 8},  {200, 8},  {-1, 8}};
  int anything = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes, GeometrySizeOf(c.code, &anything)) << c.code;
    EXPECT_EQ(c.bytes, GeometrySizeOf(c.code, nullptr)) << c.code;
  }
}

TEST(GeometrySize, PointArraysCurvesAndStrips) {
  GeometryPointArray points = {nullptr, 10};
  EXPECT_EQ(252u, GeometrySizeOf(4, &points));
  EXPECT_EQ(172u, GeometrySizeOf(104, &points));

  double weights[4] = {};
  NurbsCurveRecord curve = {};
  curve.poleCount = 4;
  curve.knotCount = 8;
  EXPECT_EQ(208u, GeometrySizeOf(27, &curve));
  EXPECT_EQ(176u, GeometrySizeOf(127, &curve));
  curve.weights = weights;  // rational: one more double per pole
  EXPECT_EQ(240u, GeometrySizeOf(27, &curve));
  EXPECT_EQ(208u, GeometrySizeOf(127, &curve));

  StripRecord strip = {};
  strip.vertexCount = 5;
  EXPECT_EQ(28u + 120u, GeometrySizeOf(50, &strip));
  strip.reserved = 2;
  EXPECT_EQ(28u + 120u + 32u, GeometrySizeOf(50, &strip));

  // A code that reads its record measures nothing without one.
  for (int code : {4, 104, 12, 112, 14, 23, 24, 25, 125, 27, 127, 29, 30, 31, 32, 33, 50, 72})
    EXPECT_EQ(0u, GeometrySizeOf(code, nullptr)) << code;
}

TEST(GeometrySize, ItemListsCountMembersByValueOnlyForTheirDimension) {
  int fixed = 0;
  GeometryPointArray points = {nullptr, 2};  // 12 + 48 as a 3-D member, 12 + 32 as a 2-D one
  GeometryItem items3[] = {{&fixed, 3}, {&fixed, 40}};
  GeometryItemList list3 = {items3, 2};
  EXPECT_EQ(92u, GeometrySizeOf(12, &list3));

  // Each list takes its own dimension's members by value; a member of the
  // other dimension counts only its reference.
  GeometryItem mixed[] = {{&points, 4}, {&points, 104}, {&fixed, 116}, {&fixed, 3}};
  GeometryItemList mixedList = {mixed, 4};
  EXPECT_EQ(12u + (8 + 60) + 8 + 8 + (8 + 64), GeometrySizeOf(12, &mixedList));
  EXPECT_EQ(12u + 8 + (8 + 44) + (8 + 64) + 8, GeometrySizeOf(112, &mixedList));

  // Lists nest: a 3-D list holding the list above.
  GeometryItem outer[] = {{&list3, 12}};
  GeometryItemList outerList = {outer, 1};
  EXPECT_EQ(12u + 8 + 92, GeometrySizeOf(12, &outerList));

  GeometryItem reference = {&fixed, 40};
  EXPECT_EQ(32u, GeometrySizeOf(72, &reference));
  GeometryItem referenceToList = {&list3, 12};
  EXPECT_EQ(8u + 92, GeometrySizeOf(72, &referenceToList));
}

// Two loops: one of a 3-D point array (2 points) and a 2-D point (140), one
// of a 2-D point array (2 points).
struct TwoLoops {
  int fixed = 0;
  GeometryPointArray points = {nullptr, 2};
  GeometryItem first[2] = {{&points, 4}, {&fixed, 140}};
  GeometryItem second[1] = {{&points, 104}};
  GeometryLoop loops[2] = {{first, 2, 0}, {second, 1, 0}};
  GeometryLoopList list = {loops, 2};
  static constexpr ULONG k3DBytes = 24 + (8 + 60) + 8 + 8;  // 108
  static constexpr ULONG k2DBytes = 24 + 8 + 8 + (8 + 44);  // 92
};

TEST(GeometrySize, LoopListsAndTheRecordsThatLeadWithOne) {
  TwoLoops loops;
  EXPECT_EQ(TwoLoops::k3DBytes, LoopListSize3D(&loops.list));
  EXPECT_EQ(TwoLoops::k2DBytes, LoopListSize2D(&loops.list));
  EXPECT_EQ(TwoLoops::k3DBytes, GeometrySizeOf(25, &loops.list));
  EXPECT_EQ(TwoLoops::k2DBytes, GeometrySizeOf(125, &loops.list));
  GeometryLoopList none = {nullptr, 0};
  EXPECT_EQ(0u, LoopListSize3D(&none));

  LoopBoundedRecord bounded = {loops.list};
  const struct {
    int code;
    ULONG fixed;
  } boundedCases[] = {{14, 120}, {23, 152}, {29, 136}, {30, 144}};
  for (const auto& c : boundedCases)
    EXPECT_EQ(c.fixed + TwoLoops::k3DBytes, GeometrySizeOf(c.code, &bounded)) << c.code;

  ChildItemRecord children = {{{&loops.points, 4}, {&loops.fixed, 40}}};
  EXPECT_EQ(32u + 68, GeometrySizeOf(31, &children));
  EXPECT_EQ(64u + 68, GeometrySizeOf(32, &children));
  EXPECT_EQ(16u + 68 + 8, GeometrySizeOf(33, &children));
}

TEST(GeometrySize, SurfacePolesKnotsAndBothLoopLists) {
  TwoLoops loops;
  double weights[12] = {};
  NurbsSurfaceRecord surface = {};
  surface.uPoleCount = 3;
  surface.vPoleCount = 4;
  surface.uKnotCount = 7;
  surface.vKnotCount = 8;
  surface.loops2D = loops.list;
  surface.loops3D = loops.list;
  const ULONG loopBytes = TwoLoops::k2DBytes + TwoLoops::k3DBytes;
  EXPECT_EQ(112u + 12 * 24 + 15 * 8 + loopBytes, GeometrySizeOf(24, &surface));
  surface.weights = weights;
  EXPECT_EQ(112u + 12 * 32 + 15 * 8 + loopBytes, GeometrySizeOf(24, &surface));
}

TEST(GeometrySize, TotalsSaturateInsteadOfWrapping) {
  GeometryPointArray points = {nullptr, 0xFFFFFFFFu};
  EXPECT_EQ(0xFFFFFFFFu, GeometrySizeOf(4, &points));
  NurbsSurfaceRecord surface = {};
  surface.uPoleCount = 0x10000;
  surface.vPoleCount = 0x10000;  // 2^32 poles
  EXPECT_EQ(0xFFFFFFFFu, GeometrySizeOf(24, &surface));
  // A list of two items, each near the limit, does not wrap to a small total.
  GeometryItem items[] = {{&points, 4}, {&points, 4}};
  GeometryItemList list = {items, 2};
  EXPECT_EQ(0xFFFFFFFFu, GeometrySizeOf(12, &list));
}

TEST(GeometrySize, NodeCountsItsDataItselfAndItsBox) {
  SizedBuffer sized(10, k3D | kBufferNormals | kBufferEdgeFlags);  // 240 + 120 + 10 + 56 = 426
  GeometryNode node(kGeometryBufferType, &sized.buffer, nullptr, 0, 0, 0);
  EXPECT_EQ(470u, node.ByteSize());
  const Box3 box(Vector3(1, 2, 3));
  GeometryNode boxed(kGeometryBufferType, &sized.buffer, &box, 0, 0, 0);
  EXPECT_EQ(518u, boxed.ByteSize());

  GeometryPointArray points = {nullptr, 10};
  GeometryNode pointNode(4, &points, nullptr, 0, 0, 0);
  EXPECT_EQ(252u + 44, pointNode.ByteSize());

  // A node read from a document carries data for kind 70 only.
  for (ULONG kind : {4u, 12u, 24u, 40u, 70u, 74u}) {
    GeometryNode bare(kind, nullptr, &box, 0, 0, 0);
    EXPECT_EQ(44u + 48, bare.ByteSize()) << kind;
    bare.Clear();
  }
  boxed.Clear();
}

TEST(GeometrySize, NodeListCountsEachNodeOnce) {
  EXPECT_EQ(0u, NodeListByteSize(nullptr));
  SizedBuffer sized(10, k3D | kBufferNormals | kBufferEdgeFlags);
  const Box3 box(Vector3(0, 0, 0));
  GeometryPointArray points = {nullptr, 10};
  GeometryNode first(kGeometryBufferType, &sized.buffer, &box, 0, 0, 0);
  GeometryNode second(4, &points, nullptr, 0, 0, 0);
  GeometryNode third(40, nullptr, nullptr, 0, 0, 0);
  first.next = &second;
  second.next = &third;
  EXPECT_EQ(518u + 296 + 44, NodeListByteSize(&first));
  first.Clear();
}

TEST(GeometrySize, CompositeItemWithBuffersInItsGroups) {
  CompositeItem empty(4);
  EXPECT_EQ(544u + 60 + 80, CompositeItemSize(&empty));

  SizedBuffer a(10, k3D | kBufferNormals | kBufferEdgeFlags);  // 426 with its header
  SizedBuffer b(4, 0);                                           // 2-D: 64 + 56 = 120
  int entry = 0;
  CompositeItem item(2);  // two nodes per block, so the lists span blocks
  item.elementCount = 3;
  for (int i = 0; i < 5; ++i) item.entries.AddTail(&entry);
  LockedPtrList firstGroup(2);
  firstGroup.AddTail(&a.buffer);
  firstGroup.AddTail(&b.buffer);
  LockedPtrList secondGroup(2);
  secondGroup.AddTail(&b.buffer);
  item.groups.AddTail(&firstGroup);
  item.groups.AddTail(&secondGroup);
  const ULONG expected = 544 + 3 * 128 + (60 + 5 * 132) + (80 + (96 + 426 + 120) + (96 + 120));
  EXPECT_EQ(expected, CompositeItemSize(&item));
  // Measuring again walks from the head again.
  EXPECT_EQ(expected, CompositeItemSize(&item));

  GeometryNode node(kGeometryComposite, &item, nullptr, 0, 0, 0);
  EXPECT_EQ(expected + 44, node.ByteSize());

  // A walk ends at the first entry without data.
  item.entries.AddTail(nullptr);
  item.entries.AddTail(&entry);
  secondGroup.AddTail(nullptr);
  secondGroup.AddTail(&a.buffer);
  EXPECT_EQ(expected, CompositeItemSize(&item));
}

TEST(GeometrySize, PrivateHeapArenaLivesWhileLoaded) {
  MemoryArena* arena = SizeAccountingArena();
  ASSERT_NE(nullptr, arena);
  EXPECT_NE(nullptr, arena->heap());
  EXPECT_EQ(nullptr, arena->delegate());
  EXPECT_EQ(0u, arena->liveCount());
}

}  // namespace

/*
 * Checks how GeometryBuffer sizes, grows, copies and frees its arrays. ArraySizes and SizesFor
 * turn flags and counts into byte sizes. AddVertex grows scratch arrays and closes strips with
 * separator vertices, and Reset clears a buffer but keeps its arrays. CopyPacked puts every array
 * into one block, and FreeArrays and FreeGeometryBuffer give the memory back. Flags carry
 * ownership as well as layout: bit 31 marks borrowed arrays that are left alone, 0x10000000
 * appears once a scratch has grown arrays, and a packed copy carries 0x20000000 in its place.
 */
#include "platform/testing.h"
#include "services/obrant/graphics/geometry_buffer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "services/obrant/divere3v/element_pool.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/module_heap.h"
#include "services/obrant/graphics/strip_separator.h"

namespace {

// An unnamed sectioned allocator, whose bytes in use show what a buffer holds.
struct CountingAllocator {
  CountingAllocator() : allocator(new JMemAllocator(0, nullptr)) {}
  ~CountingAllocator() { allocator->Release(); }
  // A block of -1 returns the bytes in use across the whole allocator, so a reading of zero after
  // FreeArrays proves every allocation came back.
  ULONG InUse() const { return allocator->GetBlockSize(reinterpret_cast<void*>(-1)); }
  JMemAllocator* allocator;
};

// Bit 0 picks 3-D (24 coordinate bytes a vertex) over 2-D (16), so the first row gives 10 × 24 =
// 240 coordinate bytes, 10 × 12 = 120 for normals (0x10) and 10 for edge flags (0x100), 370 in
// all. 0x4000 widens colours from 12 to 16 bytes, and per-strip normals (0x1000) count 2 × strips
// + 1: 3 strips give 84 bytes and 2 give 60, whatever the vertex count.
TEST(GeometryBuffer, ArraySizesFollowFlagsAndCounts) {
  struct Case {
    const char* what;
    ULONG vertices, strips, flags;
    ULONG coordinates, floats, normals, auxiliary, texture, colours, edges, total;
  } cases[] = {
      {"3-D, normals, edge flags", 10, 0, 0x113, 240, 0, 120, 0, 0, 0, 10, 370},
      {"2-D, texture, colours", 10, 2, 0x0C0, 160, 0, 0, 0, 80, 120, 0, 360},
      {"RGBA colours", 10, 0, 0x4081, 240, 0, 0, 0, 0, 160, 0, 400},
      {"float copy, 3-D", 10, 0, 0x201, 240, 120, 0, 0, 0, 0, 0, 360},
      {"float copy, 2-D", 10, 0, 0x200, 160, 80, 0, 0, 0, 0, 0, 240},
      {"per-strip normals and auxiliary", 10, 3, 0x1031, 240, 0, 84, 8, 0, 0, 0, 332},
      {"auxiliary per vertex", 10, 3, 0x021, 240, 0, 0, 80, 0, 0, 0, 320},
      {"texture variant changes nothing", 10, 0, 0x2041, 240, 0, 0, 0, 80, 0, 0, 320},
      {"no vertices, per-strip normals", 0, 2, 0x1011, 0, 0, 60, 0, 0, 0, 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeometryBuffer b;
    b.vertexCount = c.vertices;
    b.stripCount = c.strips;
    b.flags = c.flags;
    ULONG sizes[7] = {};
    EXPECT_EQ(c.total, b.ArraySizes(FALSE, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &sizes[4], &sizes[5],
                                    &sizes[6]));
    const ULONG expected[7] = {c.coordinates, c.floats, c.normals, c.auxiliary, c.texture, c.colours, c.edges};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(expected[i], sizes[i]) << "array " << i;
    // Passing TRUE adds a fixed 56 bytes to the same total, and every out-pointer may be null.
    EXPECT_EQ(c.total + 56, b.ArraySizes(TRUE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  }
}

// 0x1F3 asks for normals, yet with a null coordinates out-pointer the normals slot keeps its old
// value. Floats (0, as 0x200 is clear) and edges (4, one byte a vertex) are still written.
TEST(GeometryBuffer, AttributeSizesAreWrittenOnlyWithTheCoordinatesSize) {
  GeometryBuffer b;
  b.vertexCount = 4;
  b.flags = 0x1F3;
  ULONG normals = 0xAAAA, floats = 0xAAAA, edges = 0xAAAA;
  b.ArraySizes(FALSE, nullptr, &floats, &normals, nullptr, nullptr, nullptr, &edges);
  EXPECT_EQ(0xAAAAu, normals);
  EXPECT_EQ(0u, floats);
  EXPECT_EQ(4u, edges);
}

// SizesFor uses wide fields, so 0xFFFFFFFF strips of per-strip normals give 0xFFFFFFFF × 24 + 12
// bytes, which a 32-bit product would wrap. ArraySizes returns a ULONG and here gives 0xFFFFFFFF
// instead of a wrapped sum.
TEST(GeometryBuffer, SizesOfHugeCountsDoNotWrap) {
  const GeometryArraySizes sizes = GeometryBuffer::SizesFor(0xFFFFFFFF, 0xFFFFFFFF, 0x50D1);
  EXPECT_EQ(0xFFFFFFFFull * 24, sizes.coordinates);
  EXPECT_EQ(0xFFFFFFFFull * 24 + 12, sizes.normals);
  EXPECT_EQ(0xFFFFFFFFull * 16, sizes.colours);
  EXPECT_EQ(0xFFFFFFFFull * 24 + 12, sizes.Largest());
  GeometryBuffer b;
  b.vertexCount = 0xFFFFFFFF;
  b.flags = 0x4081;
  EXPECT_EQ(0xFFFFFFFFu, b.ArraySizes(FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A separator is AddVertex with a null position. With no vertex before it there is no strip to
// close, so it returns 0 and allocates nothing, even though a normal is passed.
TEST(GeometryBuffer, SeparatorOnAnEmptyBufferAddsNothing) {
  GeometryBuffer b;
  const float normal[3] = {0, 0, 1};
  EXPECT_EQ(0, b.AddVertex(3, nullptr, normal, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, b.vertexCount);
  EXPECT_EQ(0u, b.stripCount);
  EXPECT_EQ(0u, b.flags);
  EXPECT_EQ(nullptr, b.coordinates);
  EXPECT_EQ(nullptr, b.normals);
}

// The separator takes vertex slot 2, writes DBL_MAX to its three coordinates, zeroes its normal
// and edge flag, and raises stripCount to 1. Bits 0x10 and 0x100 come from the normal and edge
// given with the first vertices, so no texture array appears.
TEST(GeometryBuffer, SeparatorZeroesEveryArrayTheBufferHas) {
  GeometryBuffer b;
  b.Reset(3);
  const double p0[3] = {1, 2, 3}, p1[3] = {4, 5, 6};
  const float n0[3] = {0.5f, 0.25f, 1}, n1[3] = {1, 1, 1};
  const BYTE edge = 3;
  b.AddVertex(3, p0, n0, nullptr, nullptr, &edge);
  b.AddVertex(3, p1, n1, nullptr, nullptr, &edge);
  b.AddVertex(3, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(3u, b.vertexCount);
  EXPECT_EQ(1u, b.stripCount);
  EXPECT_EQ(0x10000113u, b.flags);
  EXPECT_EQ(DBL_MAX, b.coordinates[6]);
  EXPECT_EQ(DBL_MAX, b.coordinates[7]);
  EXPECT_EQ(DBL_MAX, b.coordinates[8]);
  for (int i = 6; i < 9; ++i) EXPECT_EQ(0.0f, b.normals[i]);
  EXPECT_EQ(0, b.edgeFlags[2]);
  EXPECT_EQ(4.0, b.coordinates[3]);
  EXPECT_EQ(1.0f, b.normals[5]);
  EXPECT_EQ(nullptr, b.textureCoordinates);
}

// Dimension 0 clears the 3-D bit, and later vertices store only x and y even when added with
// dimension 3. Three 16-byte positions give 48 bytes.
TEST(GeometryBuffer, VertexOfDimensionZeroKeepsXAndYOnly) {
  GeometryBuffer b;
  b.Reset(3);
  const double p0[3] = {1, 2, 3}, p1[3] = {4, 5, 6};
  b.AddVertex(0, p0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(0x10000000u, b.flags);
  b.AddVertex(3, p1, nullptr, nullptr, nullptr, nullptr);
  b.AddVertex(3, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(0x10000000u, b.flags);
  const double expected[6] = {1, 2, 4, 5, DBL_MAX, DBL_MAX};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], b.coordinates[i]) << i;
  EXPECT_EQ(3u * 16, b.ArraySizes(FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// The first array is 2048 bytes even for one 24-byte vertex, and later growth overshoots by at
// most 2048. Each grow must carry the old elements across, which is checked for all 1000 vertices.
TEST(GeometryBuffer, ArraysGrowPastWhatIsNeededAndKeepTheirElements) {
  GeometryBuffer b;
  b.Reset(3);
  for (int i = 0; i < 1000; ++i) {
    const double p[3] = {double(i), double(-i), 0.5};
    const float t[2] = {float(i), 1};
    b.AddVertex(3, p, nullptr, t, nullptr, nullptr);
  }
  ASSERT_EQ(1000u, b.vertexCount);
  EXPECT_GE(b.arena.Size(b.coordinates), 1000u * 24);
  EXPECT_LE(b.arena.Size(b.coordinates), 1000u * 24 + 2048);
  GeometryBuffer small;
  const double p[3] = {1, 2, 3};
  small.AddVertex(3, p, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(2048u, small.arena.Size(small.coordinates));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(double(i), b.coordinates[3 * i]);
    ASSERT_EQ(double(-i), b.coordinates[3 * i + 1]);
    ASSERT_EQ(float(i), b.textureCoordinates[2 * i]);
  }
}

// Reset puts its argument in place of the layout bits, keeps bit 31 and 0x10000000, and zeroes
// both counts: 0x800000F3 reset with 0x10 gives 0x80000010. A scratch keeps its block, so the next
// vertex lands in it.
TEST(GeometryBuffer, ResetKeepsBit31AndTheArrays) {
  GeometryBuffer borrowed;
  borrowed.flags = 0x800000F3;
  borrowed.vertexCount = 7;
  borrowed.stripCount = 2;
  borrowed.Reset(0x10);
  EXPECT_EQ(0x80000010u, borrowed.flags);
  EXPECT_EQ(0u, borrowed.vertexCount);
  EXPECT_EQ(0u, borrowed.stripCount);
  borrowed.Reset(0x80000000);
  EXPECT_EQ(0x80000000u, borrowed.flags);

  GeometryBuffer scratch;
  scratch.Reset(3);
  const double p[3] = {1, 2, 3};
  scratch.AddVertex(3, p, nullptr, nullptr, nullptr, nullptr);
  double* before = scratch.coordinates;
  scratch.Reset(1);
  EXPECT_EQ(0x10000001u, scratch.flags);
  EXPECT_EQ(before, scratch.coordinates);
  const double q[3] = {7, 8, 9};
  scratch.AddVertex(1, q, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(before, scratch.coordinates);
  EXPECT_EQ(7.0, scratch.coordinates[0]);
}

// Arrays follow ArraySizes' order with no padding. For 2 vertices that is coordinates 48 bytes at
// 0, floats 24 at 48, normals 24 at 72, auxiliary 16 at 96, texture 16 at 112, colours 24 at 128
// and edges 2 at 152: 154 bytes, all returned by one FreeArrays.
TEST(GeometryBuffer, CopyPackedLaysOutEveryArrayInOneOwnedBlock) {
  std::vector<double> coordinates = {1, 2, 3, 4, 5, 6};
  std::vector<float> floats = {1, 2, 3, 4, 5, 6};
  std::vector<float> normals = {0, 0, 1, 0, 1, 0};
  std::vector<BYTE> auxiliary(16, 0x5A);
  std::vector<float> texture = {0.1f, 0.2f, 0.3f, 0.4f};
  std::vector<float> colours = {1, 0, 0, 0, 1, 0};
  std::vector<BYTE> edges = {3, 1};
  GeometryBuffer source;
  source.vertexCount = 2;
  source.stripCount = 0;
  source.flags = 0x800003F3;
  source.coordinates = coordinates.data();
  source.floatCoordinates = floats.data();
  source.normals = normals.data();
  source.auxiliary = auxiliary.data();
  source.textureCoordinates = texture.data();
  source.colours = colours.data();
  source.edgeFlags = edges.data();

  CountingAllocator counting;
  GeometryBuffer copy(counting.allocator);
  ASSERT_EQ(S_OK, copy.CopyPacked(&source));
  EXPECT_EQ(0xA00003F3u, copy.flags);
  EXPECT_EQ(2u, copy.vertexCount);
  const BYTE* block = reinterpret_cast<const BYTE*>(copy.coordinates);
  EXPECT_EQ(block + 48, reinterpret_cast<const BYTE*>(copy.floatCoordinates));
  EXPECT_EQ(block + 72, reinterpret_cast<const BYTE*>(copy.normals));
  EXPECT_EQ(block + 96, copy.auxiliary);
  EXPECT_EQ(block + 112, reinterpret_cast<const BYTE*>(copy.textureCoordinates));
  EXPECT_EQ(block + 128, reinterpret_cast<const BYTE*>(copy.colours));
  EXPECT_EQ(block + 152, copy.edgeFlags);
  EXPECT_EQ(0, std::memcmp(copy.coordinates, coordinates.data(), 48));
  EXPECT_EQ(0, std::memcmp(copy.floatCoordinates, floats.data(), 24));
  EXPECT_EQ(0, std::memcmp(copy.normals, normals.data(), 24));
  EXPECT_EQ(0, std::memcmp(copy.auxiliary, auxiliary.data(), 16));
  EXPECT_EQ(0, std::memcmp(copy.textureCoordinates, texture.data(), 16));
  EXPECT_EQ(0, std::memcmp(copy.colours, colours.data(), 24));
  EXPECT_EQ(0, std::memcmp(copy.edgeFlags, edges.data(), 2));
  EXPECT_EQ(nullptr, copy.derived);
  EXPECT_GE(counting.InUse(), 154u);
  copy.FreeArrays();
  EXPECT_EQ(0u, counting.InUse());
}

TEST(GeometryBuffer, CopyPackedOfASeparateBufferIsPackedAndOwned) {
  GeometryBuffer source;
  source.Reset(3);
  const double p[3] = {1, 2, 3};
  const float n[3] = {0, 1, 0};
  source.AddVertex(3, p, n, nullptr, nullptr, nullptr);
  ASSERT_EQ(0x10000013u, source.flags);
  GeometryBuffer copy;
  ASSERT_EQ(S_OK, copy.CopyPacked(&source));
  EXPECT_EQ(0x20000013u, copy.flags);
  EXPECT_EQ(reinterpret_cast<BYTE*>(copy.coordinates) + 24, reinterpret_cast<BYTE*>(copy.normals));
  EXPECT_EQ(1.0f, copy.normals[1]);
}

// 0x183 asks for colours and edge flags that the source lacks, so the copy must zero them. A freed
// 0xCD-filled block of the copy's total size shows up any byte left unwritten if that memory is
// reused.
TEST(GeometryBuffer, CopyPackedZeroFillsAnArrayWithoutSource) {
  std::vector<double> coordinates(3 * 8, 1.0);
  GeometryBuffer source;
  source.vertexCount = 8;
  source.flags = 0x183;
  source.coordinates = coordinates.data();
  // Leave dirty memory where the copy's block may come from.
  const SIZE_T total = 8 * 24 + 8 * 12 + 8;
  void* dirty = HeapAlloc(ModuleHeap, 0, total);
  std::memset(dirty, 0xCD, total);
  HeapFree(ModuleHeap, 0, dirty);
  GeometryBuffer copy;
  ASSERT_EQ(S_OK, copy.CopyPacked(&source));
  ASSERT_NE(nullptr, copy.colours);
  ASSERT_NE(nullptr, copy.edgeFlags);
  const std::vector<BYTE> zeros(8 * 12, 0);
  EXPECT_EQ(0, std::memcmp(copy.colours, zeros.data(), 8 * 12));
  EXPECT_EQ(0, std::memcmp(copy.edgeFlags, zeros.data(), 8));
  EXPECT_EQ(1.0, copy.coordinates[23]);
}

// A null source is no error and leaves the buffer empty. With the heap fault armed, the block
// allocation fails, and the copy returns E_OUTOFMEMORY with no flags, count or pointer kept.
TEST(GeometryBuffer, CopyPackedOfNullOrFailingBlockLeavesAnEmptyBuffer) {
  GeometryBuffer none;
  EXPECT_EQ(S_OK, none.CopyPacked(nullptr));
  EXPECT_EQ(0u, none.flags);
  EXPECT_EQ(nullptr, none.coordinates);

  std::vector<double> coordinates(6, 2.0);
  GeometryBuffer source;
  source.vertexCount = 2;
  source.flags = 3;
  source.coordinates = coordinates.data();
  GeometryBuffer copy;
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 1);
  EXPECT_EQ(E_OUTOFMEMORY, copy.CopyPacked(&source));
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  EXPECT_EQ(0u, copy.flags);
  EXPECT_EQ(0u, copy.vertexCount);
  EXPECT_EQ(nullptr, copy.coordinates);
}

// AddVertex allocates through the given allocator without the owned bit. After Reset(0),
// FreeArrays still returns every byte, nulls each pointer and clears the flags.
TEST(GeometryBuffer, FreeArraysGivesBackWhatAScratchAllocatedItself) {
  CountingAllocator counting;
  GeometryBuffer scratch(counting.allocator);
  scratch.Reset(3);
  const double p[3] = {1, 2, 3};
  const float n[3] = {0, 0, 1};
  const BYTE edge = 1;
  scratch.AddVertex(3, p, n, nullptr, nullptr, &edge);
  EXPECT_EQ(0u, scratch.flags & kBufferOwned);
  // Reset keeps the arrays, and with them the word that says they are there.
  scratch.Reset(0);
  EXPECT_GT(counting.InUse(), 0u);
  scratch.FreeArrays();
  EXPECT_EQ(0u, counting.InUse());
  EXPECT_EQ(nullptr, scratch.coordinates);
  EXPECT_EQ(nullptr, scratch.normals);
  EXPECT_EQ(nullptr, scratch.edgeFlags);
  EXPECT_EQ(0u, scratch.flags);
}

// With no vertices the packed block holds only the 60 bytes of per-strip normals. Coordinates is
// null, and FreeArrays must release the block all the same.
TEST(GeometryBuffer, FreeArraysGivesBackAPackedBlockThatStartsAfterTheCoordinates) {
  std::vector<float> normals(15, 1.0f);
  GeometryBuffer source;
  source.stripCount = 2;
  source.flags = 0x1011;
  source.normals = normals.data();
  CountingAllocator counting;
  GeometryBuffer copy(counting.allocator);
  ASSERT_EQ(S_OK, copy.CopyPacked(&source));
  EXPECT_EQ(nullptr, copy.coordinates);
  EXPECT_NE(nullptr, copy.normals);
  EXPECT_GT(counting.InUse(), 0u);
  copy.FreeArrays();
  EXPECT_EQ(0u, counting.InUse());
}

// Bit 31 marks borrowed arrays: FreeArrays leaves the pointer and the caller's data as they were,
// but zeroes the flags and the count.
TEST(GeometryBuffer, FreeArraysLeavesBorrowedArraysAlone) {
  std::vector<double> coordinates(6, 2.0);
  GeometryBuffer view;
  view.vertexCount = 2;
  view.flags = 0x80000003;
  view.coordinates = coordinates.data();
  view.FreeArrays();
  EXPECT_EQ(coordinates.data(), view.coordinates);
  EXPECT_EQ(0u, view.flags);
  EXPECT_EQ(0u, view.vertexCount);
  EXPECT_EQ(2.0, coordinates[5]);
}

// With a null allocator the copy comes from the element pool. After FreeGeometryBuffer, the pool's
// next allocation is the same address, and the pool's element size must equal
// sizeof(GeometryBuffer).
TEST(GeometryBuffer, PoolCopiesComeBackToThePool) {
  std::vector<double> coordinates(6, 2.0);
  GeometryBuffer source;
  source.vertexCount = 2;
  source.flags = 3;
  source.coordinates = coordinates.data();
  HRESULT hr = E_FAIL;
  GeometryBuffer* copy = AllocPackedCopy(&source, nullptr, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(2.0, copy->coordinates[5]);
  FreeGeometryBuffer(copy);
  EXPECT_EQ(static_cast<void*>(copy), AllocElement56());
  FreeElement56(copy);
  EXPECT_EQ(sizeof(GeometryBuffer), ElementPool56->elementSize());
}

}  // namespace

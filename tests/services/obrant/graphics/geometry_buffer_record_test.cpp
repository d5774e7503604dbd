/*
 * Tests GeometryBuffer records written and read through GraphicRecord. It covers the flags a read
 * buffer gets, round trips of each array layout, empty buffers, counts past the size cap,
 * truncated streams, a failing heap, GDATA holding nothing after a read, and strips of a 2-D
 * buffer. Later tests cover arrays spanning many parts, records around the 1 MiB size, the cost of
 * announced but missing bytes, and GeometryBudget limits shared by readers. FullBuffer,
 * CoordinateBuffer and PatternBuffer build borrowed buffers, and WrittenRecord serialises one into
 * bytes.
 */
#include "platform/testing.h"
#include "services/obrant/graphics/geometry_buffer_record.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/graphics/gdata_allocator.h"
#include "services/obrant/graphics/geometry_budget.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/primitive_reader.h"
#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;

namespace {

// The separator coordinate value.
constexpr double S = DBL_MAX;

// A borrowed buffer of two strips (3 and 1 vertices) with every stored array,
// filled with numbered values.
struct FullBuffer {
  // Five vertices: a strip of three, one separator and a strip of one. 0x1F3 | layout asks for
  // every stored array, and Sizes, called only after counts and flags are set, gives each array's
  // byte size; the float arrays are divided by 4 to get element counts.
  explicit FullBuffer(ULONG layout = 0) {
    coordinates = {1, 2, 3, 4, 5, 6, 7, 8, 9, S, S, S, 10, 11, 12};
    buffer.vertexCount = 5;
    buffer.stripCount = 1;
    buffer.flags = 0x1F3 | layout;
    const GeometryArraySizes sizes = buffer.Sizes();
    normals.resize(sizes.normals / 4);
    auxiliary.resize(sizes.auxiliary);
    texture.resize(sizes.textureCoordinates / 4);
    colours.resize(sizes.colours / 4);
    edges.resize(sizes.edgeFlags);
    // Each array gets its own numbered values, so an array read back in the wrong place or order
    // fails the byte comparison.
    for (size_t i = 0; i < normals.size(); ++i) normals[i] = 0.5f * i;
    for (size_t i = 0; i < auxiliary.size(); ++i) auxiliary[i] = BYTE(i * 7);
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = 0.25f * i;
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = 1.0f / (i + 1);
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = BYTE(i % 4);
    buffer.coordinates = coordinates.data();
    buffer.normals = normals.data();
    buffer.auxiliary = auxiliary.data();
    buffer.textureCoordinates = texture.data();
    buffer.colours = colours.data();
    buffer.edgeFlags = edges.data();
  }
  std::vector<double> coordinates;
  std::vector<float> normals, texture, colours;
  std::vector<BYTE> auxiliary, edges;
  GeometryBuffer buffer;
};

// Compares byte for byte using the expected buffer's sizes; the counts are asserted first because
// the sizes depend on them.
void ExpectSameArrays(const GeometryBuffer& expected, const GeometryBuffer& actual) {
  const GeometryArraySizes sizes = expected.Sizes();
  ASSERT_EQ(expected.vertexCount, actual.vertexCount);
  ASSERT_EQ(expected.stripCount, actual.stripCount);
  EXPECT_EQ(0, std::memcmp(expected.coordinates, actual.coordinates, sizes.coordinates));
  EXPECT_EQ(0, std::memcmp(expected.normals, actual.normals, sizes.normals));
  EXPECT_EQ(0, std::memcmp(expected.auxiliary, actual.auxiliary, sizes.auxiliary));
  EXPECT_EQ(0, std::memcmp(expected.textureCoordinates, actual.textureCoordinates, sizes.textureCoordinates));
  EXPECT_EQ(0, std::memcmp(expected.colours, actual.colours, sizes.colours));
  EXPECT_EQ(0, std::memcmp(expected.edgeFlags, actual.edgeFlags, sizes.edgeFlags));
}

// Serialises one record into memory and returns its bytes. Write takes a non-const buffer, hence
// the cast.
std::vector<BYTE> WrittenRecord(const GeometryBuffer& buffer) {
  MemoryStream stream;
  GraphicRecord writer;
  EXPECT_EQ(S_OK, writer.Write(stream, kGeometryBufferRecord, kGraphicRecordVersion,
                               const_cast<GeometryBuffer*>(&buffer), 0));
  return stream.Bytes();
}

TEST(GeometryBufferRecord, StoredFlagsLoseOwnershipAndTheFloatCopy) {
  // The length word 48 + 13 counts the three count and flag words (12 bytes), six doubles for 2
  // vertices × 3 coordinates (48 bytes) and the closing byte (1).
  MemoryStream stream(RecordBytes()
                          .Header(2)
                          .U32(48 + 13)
                          .U32(2)
                          .U32(0)
                          .U32(0x30000201)
                          .F64(1)
                          .F64(2)
                          .F64(3)
                          .F64(4)
                          .F64(5)
                          .F64(6)
                          .End()
                          .bytes());
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  EXPECT_FALSE(record.owned());
  GeometryBuffer* buffer = static_cast<GeometryBuffer*>(record.object());
  ASSERT_NE(nullptr, buffer);
  // The stored 0x30000201 comes back as 0x00000001 with 0xA0000000 added: the 0x30000000 and 0x200
  // bits are dropped.
  EXPECT_EQ(0xA0000001u, buffer->flags);
  EXPECT_EQ(nullptr, buffer->floatCoordinates);
  EXPECT_EQ(6.0, buffer->coordinates[5]);
  // The whole record must be consumed, closing byte included.
  EXPECT_EQ(stream.Bytes().size(), stream.Position());
  FreeGeometryBuffer(buffer);
}

TEST(GeometryBufferRecord, RoundTripOfEveryLayout) {
  const ULONG layouts[] = {0, 0x1000, 0x4000, 0x2000, 0x5000};
  for (ULONG layout : layouts) {
    SCOPED_TRACE(layout);
    FullBuffer full(layout);
    const std::vector<BYTE> bytes = WrittenRecord(full.buffer);
    // Called with FALSE and no outputs, ArraySizes returns the total bytes of the stored arrays.
    const ULONG arrays = full.buffer.ArraySizes(FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A 4-byte header, the length word and three count and flag words (16 bytes), the arrays, and
    // one closing byte.
    ASSERT_EQ(4u + 16 + arrays + 1, bytes.size());
    // The length word sits little-endian at bytes 4 to 7 and counts from the word after it through
    // the closing byte: 12 + arrays + 1.
    EXPECT_EQ(arrays + 13, ULONG(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24));
    EXPECT_EQ(0xED, bytes.back());

    // The buffer read into this allocator must delegate its arena to it, hold at least the array
    // bytes there, and give them all back when freed.
    JMemAllocator* target = new JMemAllocator(0, nullptr);
    MemoryStream stream(bytes);
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, target));
    GeometryBuffer* read = static_cast<GeometryBuffer*>(record.object());
    ASSERT_NE(nullptr, read);
    // Reading keeps every written flag and adds 0xA0000000.
    EXPECT_EQ(0xA0000000u | full.buffer.flags, read->flags);
    ExpectSameArrays(full.buffer, *read);
    EXPECT_EQ(target, read->arena.delegate());
    EXPECT_GE(target->GetBlockSize(reinterpret_cast<void*>(-1)), arrays);
    FreeGeometryBuffer(read);
    EXPECT_EQ(0u, target->GetBlockSize(reinterpret_cast<void*>(-1)));
    target->Release();
  }
}

// A buffer with no vertices and flags 0 reads back as flags 0xA0000000 with no coordinate array.
TEST(GeometryBufferRecord, BufferWithoutVerticesReadsAsAnEmptyOwnedBuffer) {
  GeometryBuffer empty;
  MemoryStream stream(WrittenRecord(empty));
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  GeometryBuffer* read = static_cast<GeometryBuffer*>(record.object());
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(0xA0000000u, read->flags);
  EXPECT_EQ(nullptr, read->coordinates);
  FreeGeometryBuffer(read);
}

// Each case announces arrays past what Read accepts, for example 0x00AAAAAB × 24 bytes = 256 MiB +
// 8. The length word of 13 covers only the count words, so no array bytes follow. Read must fail
// with the record empty, and the unchanged GDataAllocator->GetBlockSize(nullptr) shows that
// nothing was allocated for the announced size.
TEST(GeometryBufferRecord, ArraysPastTheCapFailWithoutAllocating) {
  struct Case {
    ULONG vertices, strips, flags;
  } cases[] = {
      {0x00AAAAAB, 0, 3},           // coordinates 256 MiB + 8
      {0x01000001, 0, 0},           // 2-D coordinates
      {0x00100000, 0xFFFFFFFF, 0x1013},  // per-strip normals
      {0xFFFFFFFF, 0, 0x4083},      // would wrap in 32 bits
  };
  ASSERT_NE(nullptr, GDataAllocator);
  const ULONG sectionsBefore = GDataAllocator->GetBlockSize(nullptr);
  for (const Case& c : cases) {
    MemoryStream stream(RecordBytes().Header(2).U32(13).U32(c.vertices).U32(c.strips).U32(c.flags).End().bytes());
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr)) << c.vertices;
    EXPECT_EQ(nullptr, record.object());
  }
  EXPECT_EQ(sectionsBefore, GDataAllocator->GetBlockSize(nullptr));
}

TEST(GeometryBufferRecord, EveryShortReadFailsTheRecord) {
  FullBuffer full;
  const std::vector<BYTE> bytes = WrittenRecord(full.buffer);
  // Every prefix from the header alone up to one byte short of the whole record must fail and
  // leave no object.
  for (size_t length = 4; length < bytes.size(); ++length) {
    MemoryStream stream(std::vector<BYTE>(bytes.begin(), bytes.begin() + length));
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr)) << length;
    EXPECT_EQ(nullptr, record.object());
  }
}

TEST(GeometryBufferRecord, FailingCopyFailsTheRecord) {
  FullBuffer full;
  const std::vector<BYTE> bytes = WrittenRecord(full.buffer);
  {
    // GDATA gets its section first, so that only the copy needs the heap.
    MemoryStream stream(bytes);
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr));
    FreeGeometryBuffer(static_cast<GeometryBuffer*>(record.object()));
  }
  MemoryStream stream(bytes);
  GraphicRecord record;
  // Heap allocations fail while the fault is set; the second call clears it before any check can
  // stop the test. The failure surfaces as E_OUTOFMEMORY, not E_FAIL.
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1);
  const HRESULT hr = record.Read(stream, nullptr);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(nullptr, record.object());
}

// GDATA blocks are only staging for a read; once Read returns, GetBlockSize with -1 reports
// nothing held there.
TEST(GeometryBufferRecord, GDataHoldsNothingBetweenRecords) {
  FullBuffer full;
  MemoryStream stream(WrittenRecord(full.buffer));
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  EXPECT_EQ(0u, GDataAllocator->GetBlockSize(reinterpret_cast<void*>(-1)));
  FreeGeometryBuffer(static_cast<GeometryBuffer*>(record.object()));
}

TEST(GeometryBufferRecord, ReadTwoDimensionalBufferStripsAsStored) {
  // Six 2-D vertices: a strip of three, a separator, and a strip of two.
  std::vector<double> coordinates = {1, 0, 2, 0, 3, 0, S, S, 4, 0, 5, 0};
  std::vector<BYTE> edges = {3, 3, 3, 0, 3, 3};
  GeometryBuffer flat;
  flat.vertexCount = 6;
  flat.stripCount = 1;
  flat.flags = 0x100;
  flat.coordinates = coordinates.data();
  flat.edgeFlags = edges.data();
  MemoryStream stream(WrittenRecord(flat));
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  GeometryBuffer* read = static_cast<GeometryBuffer*>(record.object());
  ASSERT_NE(nullptr, read);
  PrimitiveReader reader;
  reader.Bind(read);
  // The reader yields each strip in turn. The second strip starts at vertex 4, and its edge flags
  // point into the read buffer's own array rather than a copy. The reader is cleared before the
  // buffer it is bound to is freed.
  ASSERT_NE(nullptr, reader.NextStrip());
  EXPECT_EQ(3u, reader.view().vertexCount);
  ASSERT_NE(nullptr, reader.NextStrip());
  EXPECT_EQ(2u, reader.view().vertexCount);
  EXPECT_EQ(4.0, reader.view().coordinates[0]);
  EXPECT_EQ(&read->edgeFlags[4], reader.view().edgeFlags);
  EXPECT_EQ(nullptr, reader.NextStrip());
  reader.Clear();
  FreeGeometryBuffer(read);
}

}  // namespace

namespace {

// A buffer of vertices * 3 coordinates numbered from 0.
struct CoordinateBuffer {
  explicit CoordinateBuffer(ULONG vertices) : coordinates(size_t(vertices) * 3) {
    for (size_t i = 0; i < coordinates.size(); ++i) coordinates[i] = double(i);
    buffer.vertexCount = vertices;
    buffer.flags = 3;
    buffer.coordinates = coordinates.data();
  }
  std::vector<double> coordinates;
  GeometryBuffer buffer;
};

TEST(GeometryBufferRecord, ArraysSpanningManyPartsReadWhole) {
  // 3 MiB of coordinates and a few bytes more, so that the last part is short.
  CoordinateBuffer large((3u << 20) / 24 + 5);
  MemoryStream stream(WrittenRecord(large.buffer));
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  GeometryBuffer* read = static_cast<GeometryBuffer*>(record.object());
  ASSERT_NE(nullptr, read);
  ASSERT_EQ(large.buffer.vertexCount, read->vertexCount);
  EXPECT_EQ(0, std::memcmp(large.coordinates.data(), read->coordinates, large.coordinates.size() * sizeof(double)));
  FreeGeometryBuffer(read);
}

// A buffer of any counts and flags whose every stored array holds its own
// pattern of bytes.
struct PatternBuffer {
  // Byte i of array a is i × (2a + 1) + a, so each array has a distinct pattern. Arrays of size 0
  // get null pointers, which the read must mirror.
  PatternBuffer(ULONG vertices, ULONG strips, ULONG flags) {
    buffer.vertexCount = vertices;
    buffer.stripCount = strips;
    buffer.flags = flags;
    const GeometryArraySizes sizes = buffer.Sizes();
    const ULONGLONG stored[] = {sizes.coordinates, sizes.normals, sizes.auxiliary, sizes.textureCoordinates,
                                sizes.colours, sizes.edgeFlags};
    for (size_t a = 0; a < 6; ++a) {
      arrays[a].resize(size_t(stored[a]));
      for (size_t i = 0; i < arrays[a].size(); ++i) arrays[a][i] = BYTE(i * (2 * a + 1) + a);
    }
    auto at = [this](size_t a) { return arrays[a].empty() ? nullptr : arrays[a].data(); };
    buffer.coordinates = reinterpret_cast<double*>(at(0));
    buffer.normals = reinterpret_cast<float*>(at(1));
    buffer.auxiliary = at(2);
    buffer.textureCoordinates = reinterpret_cast<float*>(at(3));
    buffer.colours = reinterpret_cast<float*>(at(4));
    buffer.edgeFlags = at(5);
  }
  std::vector<BYTE> arrays[6];
  GeometryBuffer buffer;
};

// Records on either side of the size that is read straight into the packed
// buffer, and records whose block starts past the coordinates, read back
// what was written.
TEST(GeometryBufferRecord, RecordsOfEverySizeAndFirstArrayReadBack) {
  // 43690 vertices × 24 bytes, 16 bytes short of 1 MiB; the first and third cases sit one vertex
  // either side of it.
  const ULONG kOneMiBOfCoordinates = (1u << 20) / 24;
  struct Case {
    const char* what;
    ULONG vertices, strips, flags;
  } cases[] = {
      {"just below 1 MiB in all", kOneMiBOfCoordinates - 1, 0, 3},
      {"exactly 1 MiB of coordinates and normals", (1u << 20) / 36, 0, 0x13},
      {"just past 1 MiB", kOneMiBOfCoordinates + 1, 0, 3},
      {"no vertices, strip normals only", 0, 2, 0x1013},
      {"no vertices, strip normals and auxiliary", 0, 3, 0x1033},
      {"every array", 1000, 4, 0x41F3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatternBuffer written(c.vertices, c.strips, c.flags);
    MemoryStream stream(WrittenRecord(written.buffer));
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr));
    GeometryBuffer* read = static_cast<GeometryBuffer*>(record.object());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(0xA0000000u | c.flags, read->flags);
    EXPECT_EQ(c.vertices, read->vertexCount);
    EXPECT_EQ(c.strips, read->stripCount);
    const void* arrays[] = {read->coordinates, read->normals,    read->auxiliary,
                            read->textureCoordinates, read->colours, read->edgeFlags};
    for (size_t a = 0; a < 6; ++a) {
      SCOPED_TRACE(a);
      // An array that was not written must come back null; any other array must match byte for
      // byte.
      if (written.arrays[a].empty()) {
        EXPECT_EQ(nullptr, arrays[a]);
      } else {
        ASSERT_NE(nullptr, arrays[a]);
        EXPECT_EQ(0, std::memcmp(written.arrays[a].data(), arrays[a], written.arrays[a].size()));
      }
    }
    EXPECT_EQ(stream.Bytes().size(), stream.Position());
    FreeGeometryBuffer(read);
  }
}

// A count that announces far more than the stream holds costs what the
// stream delivered, not what was announced.
TEST(GeometryBufferRecord, AnnouncedArraysCostOnlyTheBytesThatArrive) {
  // 0x00AAAAAA × 24 = 256 MiB - 16, so the count passes the cap check, but only the filled bytes
  // follow and the read fails for want of data.
  const ULONG kNearTheCap = 0x00AAAAAA;  // 256 MiB of coordinates
  const size_t delivered[] = {0, 100, 1u << 20, 3u << 20};
  ASSERT_NE(nullptr, GDataAllocator);
  const ULONG sectionsBefore = GDataAllocator->GetBlockSize(nullptr);
  for (size_t bytes : delivered) {
    RecordBytes record;
    // Fill delivers only the given number of array bytes after the count words.
    record.Header(2).U32(13).U32(kNearTheCap).U32(0).U32(3).Fill(bytes, 0x40);
    MemoryStream stream(record.bytes());
    GraphicRecord holder;
    EXPECT_EQ(E_FAIL, holder.Read(stream, nullptr)) << bytes;
    EXPECT_EQ(nullptr, holder.object());
    // A few times what arrived (the doubled block, the sections that held
    // its smaller forms), far from the 256 MiB announced.
    EXPECT_LE(GDataAllocator->GetBlockSize(nullptr), sectionsBefore + 4 * bytes + (4u << 20)) << bytes;
  }
}

// Against a limit of 100: 60 fits; 41 more would make 101, so it is refused and not charged, and
// used stays 60. Then 40 fits exactly, any 1 more is refused, and Reset clears the total. The
// document cap is 2 GiB.
TEST(GeometryBudget, ChargesUpToItsLimitAndRefusesPastIt) {
  GeometryBudget budget(100);
  EXPECT_EQ(S_OK, budget.Charge(60));
  EXPECT_EQ(E_OUTOFMEMORY, budget.Charge(41));
  EXPECT_EQ(60u, budget.used());
  EXPECT_EQ(S_OK, budget.Charge(40));
  EXPECT_EQ(E_OUTOFMEMORY, budget.Charge(1));
  budget.Reset();
  EXPECT_EQ(S_OK, budget.Charge(100));
  EXPECT_EQ(2ull << 30, kMaxDocumentGeometryBytes);
}

// The records read under a budget share it: the one that would take the
// total past the limit fails with E_OUTOFMEMORY and delivers nothing.
TEST(GeometryBudget, RecordsPastTheBudgetFailForWantOfMemory) {
  // Four 3-D vertices; recordBytes is the buffer's total array size, and the budget allows two and
  // a half such records.
  CoordinateBuffer small(4);
  const std::vector<BYTE> bytes = WrittenRecord(small.buffer);
  const ULONGLONG recordBytes = small.buffer.Sizes().Total();
  GeometryBudget budget(2 * recordBytes + recordBytes / 2);
  // Installs the budget for reads made while the scope lives. A nested scope with nullptr removes
  // it.
  GeometryBudgetScope scope(&budget);
  // The third read would take the total to three records, past the 2.5 limit, and the fourth fails
  // for the same reason.
  const HRESULT expected[] = {S_OK, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY};
  for (HRESULT result : expected) {
    MemoryStream stream(bytes);
    GraphicRecord record;
    EXPECT_EQ(result, record.Read(stream, nullptr));
    if (result == S_OK) {
      ASSERT_NE(nullptr, record.object());
      FreeGeometryBuffer(static_cast<GeometryBuffer*>(record.object()));
    } else {
      EXPECT_EQ(nullptr, record.object());
    }
  }
  // The failed reads charged nothing, so exactly two records' worth is used.
  EXPECT_EQ(2 * recordBytes, budget.used());
  {
    // Without a scope of its own a reader is not bounded by another's budget.
    GeometryBudgetScope none(nullptr);
    MemoryStream stream(bytes);
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr));
    FreeGeometryBuffer(static_cast<GeometryBuffer*>(record.object()));
  }
}

}  // namespace

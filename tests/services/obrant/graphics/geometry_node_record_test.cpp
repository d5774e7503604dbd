/*
 * Checks how a geometry node is written as a graphic record and read back. WrittenNode serializes
 * a node through GraphicRecord::Write. The tests compare those bytes with ones built by
 * RecordBytes, or feed hand-built bytes to GraphicRecord::Read. The layout traced here is a 4-byte
 * header, a size word, kind, id, up to three slot words, a 48-byte box, a nested buffer record for
 * kind 70, and a one-byte end marker. The read cases cover size words that are too small or too
 * large, near-zero boxes, foreign or deeply nested records and every truncation, checking the
 * stream position and what the record keeps after a failure.
 */
#include "services/obrant/graphics/geometry_node_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;

namespace {

std::vector<BYTE> WrittenNode(const GeometryNode& node) {
  MemoryStream stream;
  GraphicRecord writer;
  // Write takes a non-const object pointer, so the const is cast away; a failed write is reported
  // by EXPECT_EQ, but the bytes are still returned.
  EXPECT_EQ(S_OK, writer.Write(stream, kGeometryNodeRecord, kGraphicRecordVersion, const_cast<GeometryNode*>(&node),
                               0));
  return stream.Bytes();
}

RecordBytes& ZeroBox(RecordBytes& bytes) {
  // The six zero doubles are the box's min and max corners, 48 bytes, which a read treats as no
  // box.
  for (int i = 0; i < 6; ++i) bytes.F64(0);
  return bytes;
}

// A one-vertex buffer record, as nested in a node of kind 70.
RecordBytes& NestedBuffer(RecordBytes& bytes) {
  // The size word 37 counts three words (12 bytes), three coordinates (24) and the end byte; the
  // words are a vertex count of 1, a zero and flags 3.
  return bytes.Header(2).U32(24 + 13).U32(1).U32(0).U32(3).F64(1).F64(2).F64(3).End();
}

TEST(GeometryNodeRecord, SizeCountsTheSlotsUpToTheHighestNonZeroOfThree) {
  struct Case {
    ULONG slots[4];
    ULONG size;
    std::vector<ULONG> stored;
  } cases[] = {
      {{0, 0, 0, 0}, 57, {}},
      {{0, 0, 4, 0}, 69, {0, 0, 4}},
      {{5, 0, 0, 0}, 61, {5}},
      {{0, 6, 0, 9}, 65, {0, 6}},
      {{0, 0, 0, 7}, 57, {}},
  };
  for (const Case& c : cases) {
    GeometryNode node(50, nullptr, nullptr, 11, 0, 0);
    node.SetSlots(4, c.slots);
    RecordBytes expected;
    // The size counts kind, id, the stored slots, the box and the end byte: 4 + 4 + 48 + 1 = 57
    // with no slot, plus 4 per slot up to the highest non-zero of the first three. So {0, 6, 0, 9}
    // stores two slots, and slot 3 is never written.
    expected.Header(3).U32(c.size).U32(50).U32(11);
    for (ULONG slot : c.stored) expected.U32(slot);
    ZeroBox(expected).End();
    EXPECT_EQ(expected.bytes(), WrittenNode(node)) << c.size;
    // The whole record is the size plus the 4-byte header and the size word itself, so an empty
    // node takes 57 + 8 = 65 bytes.
    EXPECT_EQ(c.size + 4 + 4, expected.size());
  }
}

TEST(GeometryNodeRecord, BufferNodeCarriesItsBufferRecordBeforeTheEndByte) {
  std::vector<double> coordinates = {1, 2, 3};
  GeometryBuffer buffer;
  buffer.vertexCount = 1;
  buffer.flags = 3;
  buffer.coordinates = coordinates.data();
  GeometryNode node(70, &buffer, nullptr, 0, 0, 0);
  RecordBytes expected;
  // The size word stays 57 because the nested buffer record that follows the box is not counted in
  // it.
  NestedBuffer(ZeroBox(expected.Header(3).U32(57).U32(70).U32(0))).End();
  EXPECT_EQ(expected.bytes(), WrittenNode(node));
}

TEST(GeometryNodeRecord, RoundTripKeepsIdSlotsBoxAndBuffer) {
  std::vector<double> coordinates = {1, 2, 3, 4, 5, 6};
  GeometryBuffer buffer;
  buffer.vertexCount = 2;
  buffer.flags = 3;
  buffer.coordinates = coordinates.data();
  Box3 box(Vector3(-1, -2, -3));
  box.max = Vector3(4, 5, 6);
  GeometryNode node(70, &buffer, &box, 77, 0, 0);
  const ULONG slots[3] = {3, 0, 8};
  // Slots 3, 0 and 8 give slotMask 0x5, bits 0 and 2 for the non-zero slots, and the read must
  // rebuild that mask.
  node.SetSlots(3, slots);
  MemoryStream stream(WrittenNode(node));
  // Clear releases the node's own copy of the box; the written bytes are already held by the
  // stream.
  node.Clear();

  // The read allocates from this allocator, so GetBlockSize(-1) on it shows whether the node or
  // its buffer is still held.
  JMemAllocator* target = new JMemAllocator(0, nullptr);
  {
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, target));
    EXPECT_TRUE(record.owned());
    GeometryNode* read = static_cast<GeometryNode*>(record.object());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(70u, read->kind);
    EXPECT_EQ(77u, read->id);
    EXPECT_EQ(0x5u, read->slotMask);
    EXPECT_EQ(8u, read->slots[2]);
    ASSERT_NE(nullptr, read->box);
    EXPECT_EQ(-2.0, read->box->min.y);
    EXPECT_EQ(6.0, read->box->max.z);
    GeometryBuffer* readBuffer = static_cast<GeometryBuffer*>(read->data);
    ASSERT_NE(nullptr, readBuffer);
    EXPECT_EQ(6.0, readBuffer->coordinates[5]);
    EXPECT_EQ(nullptr, read->next);
    // The holder frees the node but leaves its buffer to the caller.
    record.Clear();
    // The buffer stays allocated from target after the holder frees the node, until
    // FreeGeometryBuffer gives it back on the next line.
    EXPECT_GT(target->GetBlockSize(reinterpret_cast<void*>(-1)), 0u);
    FreeGeometryBuffer(readBuffer);
  }
  EXPECT_EQ(0u, target->GetBlockSize(reinterpret_cast<void*>(-1)));
  target->Release();
}

TEST(GeometryNodeRecord, NearZeroBoxIsNoBox) {
  struct Case {
    double value;
    bool boxed;
  } cases[] = {{0, false}, {1e-11, false}, {-1e-10, false}, {2e-10, true}, {-3.5, true}};
  for (const Case& c : cases) {
    RecordBytes bytes;
    // Only the fifth double, max.y, varies: magnitudes of 1e-10 or less read as no box, while
    // 2e-10 already yields one.
    bytes.Header(3).U32(57).U32(50).U32(1).F64(0).F64(0).F64(0).F64(0).F64(c.value).F64(0).End();
    MemoryStream stream(bytes.bytes());
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr)) << c.value;
    EXPECT_EQ(c.boxed, static_cast<GeometryNode*>(record.object())->box != nullptr) << c.value;
  }
}

TEST(GeometryNodeRecord, SizeWordBelowTheFixedPartFailsTheRecord) {
  // 57 is the fixed part with no slots, so 56 is the largest size word that still fails.
  const ULONG sizes[] = {0, 12, 56};
  for (ULONG size : sizes) {
    MemoryStream stream(ZeroBox(RecordBytes().Header(3).U32(size).U32(50).U32(1)).End().bytes());
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr)) << size;
    EXPECT_EQ(nullptr, record.object());
  }
}

TEST(GeometryNodeRecord, SizeAnnouncingMoreSlotsReadsThreeAndThenTheBox) {
  const ULONG slotWords[] = {4, 5, 1000000, 0x3FFFFFF0};
  for (ULONG announced : slotWords) {
    RecordBytes bytes;
    // The size word announces extra slot words, but only three follow; for 0x3FFFFFF0 the word is
    // 57 + 0xFFFFFFC0, still within ULONG.
    bytes.Header(3).U32(57 + 4 * announced).U32(70).U32(9).U32(1).U32(2).U32(3);
    bytes.F64(1).F64(1).F64(1).F64(2).F64(2).F64(2);
    NestedBuffer(bytes).End();
    MemoryStream stream(bytes.bytes());
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr)) << announced;
    GeometryNode* read = static_cast<GeometryNode*>(record.object());
    // Only three slots are read, so slot 3 stays 0 however many slots the size announces.
    EXPECT_EQ((std::vector<ULONG>{1, 2, 3, 0}), std::vector<ULONG>(read->slots, read->slots + 4)) << announced;
    ASSERT_NE(nullptr, read->box);
    EXPECT_EQ(2.0, read->box->max.x);
    ASSERT_NE(nullptr, read->data);
    // The stream ends exactly after the nested buffer, so the surplus in the size word is never
    // skipped.
    EXPECT_EQ(bytes.size(), stream.Position());
    FreeGeometryBuffer(static_cast<GeometryBuffer*>(read->data));
  }
}

TEST(GeometryNodeRecord, NestedRecordOtherThanABufferIsRefusedBeforeItsBody) {
  const USHORT types[] = {1, 3, 4, 5, 9};
  for (USHORT type : types) {
    RecordBytes bytes;
    ZeroBox(bytes.Header(3).U32(57).U32(70).U32(1));
    const size_t nestedHeader = bytes.size();
    // The 200 fill bytes form a body that the read must never reach for any of these types.
    bytes.Header(type).U32(4).U32(0).Fill(200, 0).End();
    MemoryStream stream(bytes.bytes());
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr)) << type;
    EXPECT_EQ(nullptr, record.object());
    // The nested header, then the word skipped after the failed node.
    EXPECT_EQ(nestedHeader + 4 + 4, stream.Position()) << type;
  }
}

TEST(GeometryNodeRecord, DeepNestingStopsAtTheFirstLevel) {
  RecordBytes bytes;
  // Each node is kind 70, so each one takes the next node's header as its nested record.
  for (int i = 0; i < 100000; ++i) ZeroBox(bytes.Header(3).U32(57).U32(70).U32(1));
  MemoryStream stream(bytes.bytes());
  GraphicRecord record;
  EXPECT_EQ(E_FAIL, record.Read(stream, nullptr));
  // The position is the 4-byte header, 60 bytes of size, kind, id and box, then the nested header
  // and one skipped word, so the read stops at the first nested node instead of descending 100000
  // levels.
  EXPECT_EQ(4u + 60 + 4 + 4, stream.Position());
}

TEST(GeometryNodeRecord, EveryShortReadFailsAndKeepsNothing) {
  std::vector<double> coordinates = {1, 2, 3};
  GeometryBuffer buffer;
  buffer.vertexCount = 1;
  buffer.flags = 3;
  buffer.coordinates = coordinates.data();
  const Box3 box(Vector3(1, 2, 3));
  // The last argument puts 4 in slot 0, so the written bytes hold a slot word, a box and a nested
  // buffer.
  GeometryNode node(70, &buffer, &box, 5, 0, 4);
  const std::vector<BYTE> bytes = WrittenNode(node);
  node.Clear();
  JMemAllocator* target = new JMemAllocator(0, nullptr);
  // Every prefix, from the bare header up to one byte short, must fail, and the check after the
  // loop shows no block left in target.
  for (size_t length = 4; length < bytes.size(); ++length) {
    MemoryStream stream(std::vector<BYTE>(bytes.begin(), bytes.begin() + length));
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, target)) << length;
    EXPECT_EQ(nullptr, record.object());
  }
  EXPECT_EQ(0u, target->GetBlockSize(reinterpret_cast<void*>(-1)));
  target->Release();
}

}  // namespace

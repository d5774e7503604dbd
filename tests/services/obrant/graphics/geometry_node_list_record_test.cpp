/*
 * Reads geometry node list records back through GraphicRecord: a 4-byte header, one nested record
 * per node, then an optional 0xED end byte. Each test writes a list with Write, keeps or cuts the
 * bytes, and reads them with Read, whose object is the head of a linked chain. Reading into a
 * given JMemAllocator lets the tests prove that a failed read, and FreeGeometryList after a good
 * one, return every byte. A list without one whole node fails, while a node cut part-way simply
 * ends a list that already has one.
 */
#include "services/obrant/graphics/geometry_node_list_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;

namespace {

// Two face nodes of one-vertex buffers: the first with a box and slots
// (0, 0, 4), the second without a box and with slot 0 = 2.
struct TwoNodeList {
  TwoNodeList() : first(70, &buffers[0], nullptr, 101, 0, 0), second(70, &buffers[1], nullptr, 102, 0, 2) {
    for (int i = 0; i < 2; ++i) {
      buffers[i].vertexCount = 1;
      buffers[i].flags = 3;
      buffers[i].coordinates = coordinates[i];
    }
    Box3 box(Vector3(1, 2, 3));
    box.max = Vector3(4, 5, 6);
    first.box = static_cast<Box3*>(CHeapAlloc(sizeof(Box3)));
    *first.box = box;
    const ULONG slots[3] = {0, 0, 4};
    first.SetSlots(3, slots);
    first.next = &second;
  }
  // Clear runs on both nodes, which hold the CHeap box and the slots set above.
  ~TwoNodeList() {
    first.Clear();
    second.Clear();
  }
  double coordinates[2][3] = {{1, 2, 3}, {7, 8, 9}};
  GeometryBuffer buffers[2];
  GeometryNode first, second;
};

std::vector<BYTE> WrittenList(const GeometryNode* head) {
  MemoryStream stream;
  GraphicRecord writer;
  // Write takes a non-const node, hence the cast; a null head writes an empty list.
  EXPECT_EQ(S_OK, writer.Write(stream, kGeometryNodeListRecord, kGraphicRecordVersion,
                               const_cast<GeometryNode*>(head), 0));
  return stream.Bytes();
}

ULONG InUse(JMemAllocator* allocator) { return allocator->GetBlockSize(reinterpret_cast<void*>(-1)); }

// The record does not own the nodes it returns, so the test frees the chain itself. Slot mask 0x4
// follows from index 2 being the only nonzero slot of (0, 0, 4).
TEST(GeometryNodeListRecord, TwoNodesReadBackAsLinkedPoolNodes) {
  TwoNodeList list;
  const std::vector<BYTE> bytes = WrittenList(&list.first);
  EXPECT_EQ(0xED, bytes.back());
  MemoryStream stream(bytes);
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  EXPECT_FALSE(record.owned());
  EXPECT_EQ(bytes.size(), stream.Position());
  GeometryNode* head = static_cast<GeometryNode*>(record.object());
  ASSERT_NE(nullptr, head);
  ASSERT_NE(nullptr, head->next);
  EXPECT_EQ(nullptr, head->next->next);

  EXPECT_EQ(101u, head->id);
  EXPECT_EQ(70u, head->kind);
  EXPECT_EQ(4u, head->GetSlot(-1, 0xFFFFFFFF));
  EXPECT_EQ(0x4u, head->slotMask);
  ASSERT_NE(nullptr, head->box);
  EXPECT_EQ(5.0, head->box->max.y);
  EXPECT_EQ(3.0, static_cast<GeometryBuffer*>(head->data)->coordinates[2]);

  GeometryNode* second = head->next;
  EXPECT_EQ(102u, second->id);
  EXPECT_EQ(2u, second->GetSlot(-1, 0xFFFFFFFF));
  EXPECT_EQ(nullptr, second->box);
  EXPECT_EQ(7.0, static_cast<GeometryBuffer*>(second->data)->coordinates[0]);
  FreeGeometryList(head);
}

// An empty list is just the type-4 header and the end byte, and reading it yields no object.
TEST(GeometryNodeListRecord, EmptyListFails) {
  const std::vector<BYTE> bytes = WrittenList(nullptr);
  EXPECT_EQ(RecordBytes().Header(4).End().bytes(), bytes);
  MemoryStream stream(bytes);
  GraphicRecord record;
  EXPECT_EQ(E_FAIL, record.Read(stream, nullptr));
  EXPECT_EQ(nullptr, record.object());
  // A list without its end byte fails alike.
  MemoryStream bare(RecordBytes().Header(4).bytes());
  EXPECT_EQ(E_FAIL, record.Read(bare, nullptr));
}

TEST(GeometryNodeListRecord, ListWithoutEndByteStillEndsAtTheStreamsEnd) {
  TwoNodeList list;
  std::vector<BYTE> bytes = WrittenList(&list.first);
  bytes.pop_back();
  MemoryStream stream(bytes);
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  FreeGeometryList(static_cast<GeometryNode*>(record.object()));
}

// Each tail stands where the next node record should be, since the good list lost its end byte.
// Every such type fails the whole list, and the two nodes already read into target must be freed.
TEST(GeometryNodeListRecord, RecordOfAnotherTypeFailsTheListAndFreesWhatWasRead) {
  TwoNodeList list;
  std::vector<BYTE> good = WrittenList(&list.first);
  good.pop_back();
  MemoryStream nested;
  GraphicRecord writer;
  writer.Write(nested, kGeometryBufferRecord, kGraphicRecordVersion, &list.buffers[0], 0);
  const std::vector<BYTE> buffer = nested.Bytes();
  struct Case {
    const char* what;
    std::vector<BYTE> tail;
  } cases[] = {
      {"a buffer record", buffer},
      {"a nested list", RecordBytes().Header(4).Append(good).End().bytes()},
      {"an unknown type", RecordBytes().Header(9).End().bytes()},
      {"a blob", RecordBytes().Header(1).U32(0).End().bytes()},
  };
  JMemAllocator* target = new JMemAllocator(0, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordBytes bytes;
    bytes.Header(4).Append(good).Append(c.tail);
    MemoryStream stream(bytes.bytes());
    GraphicRecord record;
    EXPECT_NE(S_OK, record.Read(stream, target));
    EXPECT_EQ(nullptr, record.object());
    EXPECT_EQ(0u, InUse(target));
  }
  target->Release();
}

// The bytes are header, first node, second node, end byte. Cutting at the second node's start ends
// the list at the stream's end, and a partly read node is freed. Only length = size − 1 keeps both
// nodes.
TEST(GeometryNodeListRecord, NodeFailingPartWayEndsTheListAndKeepsTheNodesBeforeIt) {
  TwoNodeList list;
  const std::vector<BYTE> bytes = WrittenList(&list.first);
  // The list's header and end byte around the second node's record alone.
  const size_t secondNodeBytes = WrittenList(&list.second).size() - 4 - 1;
  const size_t secondNode = bytes.size() - 1 - secondNodeBytes;
  JMemAllocator* target = new JMemAllocator(0, nullptr);
  for (size_t length = secondNode; length < bytes.size(); ++length) {
    MemoryStream stream(std::vector<BYTE>(bytes.begin(), bytes.begin() + length));
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, target)) << length;
    GeometryNode* head = static_cast<GeometryNode*>(record.object());
    ASSERT_NE(nullptr, head) << length;
    EXPECT_EQ(101u, head->id) << length;
    EXPECT_EQ(3.0, static_cast<GeometryBuffer*>(head->data)->coordinates[2]) << length;
    // The cut node is freed, not appended; only the whole second node joins.
    const bool whole = length + 1 == bytes.size();
    ASSERT_EQ(whole, head->next != nullptr) << length;
    if (whole) {
      EXPECT_EQ(102u, head->next->id);
    }
    FreeGeometryList(head);
    EXPECT_EQ(0u, InUse(target)) << length;
  }
  target->Release();
}

// The only node is cut at every length from the bare 4-byte header to one byte short of whole.
// With no whole node, each read fails and leaves nothing allocated.
TEST(GeometryNodeListRecord, FailingNodeBeforeAnyWholeNodeFailsTheList) {
  TwoNodeList list;
  const std::vector<BYTE> bytes = WrittenList(&list.second);
  JMemAllocator* target = new JMemAllocator(0, nullptr);
  for (size_t length = 4; length + 1 < bytes.size(); ++length) {
    MemoryStream stream(std::vector<BYTE>(bytes.begin(), bytes.begin() + length));
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, target)) << length;
    EXPECT_EQ(nullptr, record.object()) << length;
    EXPECT_EQ(0u, InUse(target)) << length;
  }
  target->Release();
}

}  // namespace

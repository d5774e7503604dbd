/*
 * Tests the in-memory geometry node: the constructor's copy of the box and of slot 0, how SetSlots
 * and GetSlot use slotMask, and how nodes and buffers go back to the element pools. Nodes from
 * AllocGeometryNode are drawn through AllocElement48, whose pool element size must equal
 * sizeof(GeometryNode). FreeGeometryList also returns packed buffers, which AllocElement56 then
 * hands out. Each test gives back what it drew, so the next draw from a pool is predictable.
 */
#include "services/obrant/graphics/geometry_node.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/divere3v/element_pool.h"
#include "services/obrant/graphics/geometry_buffer.h"

namespace {

TEST(GeometryNode, ConstructorCopiesTheBoxAndSetsSlotZero) {
  const Box3 box(Vector3(1, 2, 3));
  int data = 0;
  // The arguments traced here are kind, data, box, id, a zero, and the value for slot 0.
  GeometryNode node(70, &data, &box, 12, 0, 5);
  EXPECT_EQ(70u, node.kind);
  EXPECT_EQ(&data, node.data);
  ASSERT_NE(nullptr, node.box);
  EXPECT_NE(&box, node.box);
  EXPECT_EQ(3.0, node.box->max.z);
  EXPECT_EQ(12u, node.id);
  // A non-zero slot 0 sets bit 0; with a 0 the bare node below gets mask 0.
  EXPECT_EQ(1u, node.slotMask);
  EXPECT_EQ(5u, node.slots[0]);
  EXPECT_EQ(nullptr, node.next);
  node.Clear();
  EXPECT_EQ(0u, node.kind);
  EXPECT_EQ(nullptr, node.data);
  EXPECT_EQ(nullptr, node.box);

  GeometryNode bare(70, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(0u, bare.slotMask);
  EXPECT_EQ(nullptr, bare.box);
}

TEST(GeometryNode, SetSlotsFollowsTheCount) {
  GeometryNode node(70, nullptr, nullptr, 0, 0, 0);
  const ULONG four[4] = {1, 0, 0, 7};
  node.SetSlots(4, four);
  // {1, 0, 0, 7} sets bits 0 and 3, giving 0x9.
  EXPECT_EQ(0x9u, node.slotMask);
  // Three slots or fewer leave slot 3 and its bit alone.
  const ULONG two[2] = {0, 4};
  node.SetSlots(2, two);
  // Slots 0 and 1 become 0 and 4, so bit 0 clears and bit 1 sets, while bit 3 remains: 0xA.
  EXPECT_EQ(0xAu, node.slotMask);
  EXPECT_EQ((std::vector<ULONG>{0, 4, 0, 7}), std::vector<ULONG>(node.slots, node.slots + 4));
  const ULONG six[6] = {1, 2, 3, 0, 9, 9};
  // A count above four takes only the first four values, so the zero for slot 3 clears bit 3 and
  // the two 9s are dropped.
  node.SetSlots(6, six);
  EXPECT_EQ(0x7u, node.slotMask);
  EXPECT_EQ(0u, node.slots[3]);
}

TEST(GeometryNode, GetSlotGivesTheHighestSlotInTheMask) {
  GeometryNode node(70, nullptr, nullptr, 0, 0, 0);
  const ULONG slots[4] = {5, 0, 9, 0};
  node.SetSlots(4, slots);
  struct Case {
    int index;
    ULONG mask, expected;
  } cases[] = {
      {-1, 0xFFFFFFFF, 9}, {-1, 0x3, 5}, {-1, 0x2, 0}, {0, 0xFFFFFFFF, 5},
      {1, 0xFFFFFFFF, 0},  {1, 0x4, 0},  {2, 0x1, 9},  {2, 0x8, 0},
  };
  // With index -1 the result is the slot of the highest bit set in both slotMask (0x5) and mask:
  // the full mask gives slot 2's 9, 0x3 leaves bit 0 and gives 5, and 0x2 leaves nothing and gives
  // 0.
  for (const Case& c : cases) EXPECT_EQ(c.expected, node.GetSlot(c.index, c.mask)) << c.index << " " << c.mask;
  GeometryNode none(70, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(0u, none.GetSlot(-1, 0xFFFFFFFF));
}

TEST(GeometryNode, FreeChainGivesTheTailBackToThePool) {
  const Box3 box(Vector3(1, 1, 1));
  GeometryNode* head = AllocGeometryNode(70, nullptr, &box, 1, 0, 0);
  GeometryNode* second = AllocGeometryNode(70, nullptr, &box, 2, 0, 0);
  GeometryNode* third = AllocGeometryNode(70, nullptr, nullptr, 3, 0, 0);
  head->next = second;
  second->next = third;
  // FreeChain returns second and then third to the pool, but keeps head and only clears it.
  head->FreeChain();
  EXPECT_EQ(nullptr, head->next);
  EXPECT_EQ(nullptr, head->box);
  EXPECT_EQ(0u, head->kind);
  // Last given back, first handed out.
  EXPECT_EQ(static_cast<void*>(third), AllocElement48());
  EXPECT_EQ(static_cast<void*>(second), AllocElement48());
  // Giving the two drawn nodes back restores the pool, so head becomes the next element handed out
  // once it is freed.
  FreeElement48(second);
  FreeElement48(third);
  FreeGeometryNode(head);
  EXPECT_EQ(static_cast<void*>(head), AllocElement48());
  FreeElement48(head);
  EXPECT_EQ(sizeof(GeometryNode), ElementPool48->elementSize());
}

TEST(GeometryNode, FreeGeometryListGivesBackBuffersAndNodes) {
  std::vector<double> coordinates(3, 1.0);
  GeometryBuffer source;
  source.vertexCount = 1;
  source.flags = 3;
  source.coordinates = coordinates.data();
  HRESULT hr;
  GeometryBuffer* buffer = AllocPackedCopy(&source, nullptr, &hr);
  ASSERT_NE(nullptr, buffer);
  GeometryNode* head = AllocGeometryNode(70, buffer, nullptr, 1, 0, 0);
  head->next = AllocGeometryNode(50, nullptr, nullptr, 2, 0, 0);
  // The nodes and the kind 70 node's buffer all go back to their pools.
  FreeGeometryList(head);
  EXPECT_EQ(static_cast<void*>(buffer), AllocElement56());
  FreeElement56(buffer);
  // A null list must be accepted.
  FreeGeometryList(nullptr);
}

}  // namespace

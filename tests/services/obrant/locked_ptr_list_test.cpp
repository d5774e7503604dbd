// LockedPtrList: appending across node blocks and the one walk cursor that
// every walker shares.
#include "services/obrant/locked_ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int*> Walk(LockedPtrList* list) {
  std::vector<int*> seen;
  list->Rewind();
  for (void* data = list->GetNext(); data != nullptr; data = list->GetNext()) seen.push_back(static_cast<int*>(data));
  return seen;
}

TEST(LockedPtrList, AppendsAcrossBlocksAndWalksInOrder) {
  int values[7] = {};
  for (int perBlock : {1, 3, 10, 0}) {  // 0 is taken as one node per block
    LockedPtrList list(perBlock);
    EXPECT_EQ(nullptr, list.Rewind());
    EXPECT_EQ(nullptr, list.GetNext());
    std::vector<int*> added;
    for (int& value : values) {
      LockedPtrList::Node* node = list.AddTail(&value);
      ASSERT_NE(nullptr, node);
      EXPECT_EQ(&value, node->data);
      EXPECT_EQ(node, list.tail());
      added.push_back(&value);
    }
    EXPECT_EQ(7u, list.count());
    EXPECT_EQ(nullptr, list.head()->previous);
    EXPECT_EQ(list.head(), list.head()->next->previous);
    EXPECT_EQ(added, Walk(&list)) << perBlock;
  }
}

TEST(LockedPtrList, CursorIsSharedAndContinuesWithNewNodes) {
  int a = 1, b = 2, c = 3;
  LockedPtrList list(2);
  // The first node becomes cursor and current of a list that had none.
  LockedPtrList::Node* first = list.AddTail(&a);
  EXPECT_EQ(first, list.current());
  EXPECT_EQ(&a, list.GetNext());
  EXPECT_EQ(nullptr, list.GetNext());  // ran off the end
  list.AddTail(&b);
  EXPECT_EQ(&b, list.GetNext());  // the walk continues with the new node
  EXPECT_EQ(first->next, list.current());
  EXPECT_EQ(nullptr, list.GetNext());

  // Two walkers share one cursor: each step of one moves the other too.
  list.AddTail(&c);
  EXPECT_EQ(list.head(), list.Rewind());
  EXPECT_EQ(&a, list.GetNext());
  EXPECT_EQ(list.head(), list.current());
  EXPECT_EQ(list.head(), list.Rewind());
  EXPECT_EQ(&a, list.GetNext());
  EXPECT_EQ(&b, list.GetNext());
  EXPECT_EQ(&c, list.GetNext());
  EXPECT_EQ(nullptr, list.GetNext());
}

TEST(LockedPtrList, ANullEntryEndsAWalkAndTheLockIsRecursive) {
  int a = 1, b = 2;
  LockedPtrList list(4);
  list.AddTail(&a);
  list.AddTail(nullptr);
  list.AddTail(&b);
  EXPECT_EQ(std::vector<int*>{&a}, Walk(&list));
  EXPECT_EQ(3u, list.count());
  // A caller holding the lock across a walk can still use the operations.
  CriticalSectionLock guard(list.lock());
  list.Rewind();
  EXPECT_EQ(&a, list.GetNext());
}

}  // namespace

namespace {

TEST(LockedPtrList, RemoveUnlinksTheFirstMatchAndReusesItsNode) {
  int a = 1, b = 2, c = 3;
  LockedPtrList list(2);
  list.AddTail(&a);
  LockedPtrList::Node* middle = list.AddTail(&b);
  list.AddTail(&c);
  list.AddTail(&b);
  int other = 0;
  EXPECT_FALSE(list.Remove(&other));
  EXPECT_EQ(4u, list.count());
  // A walk stopped on the removed node goes on with its successor.
  list.Rewind();
  EXPECT_EQ(&a, list.GetNext());
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_EQ(3u, list.count());
  EXPECT_EQ(&c, list.GetNext());
  EXPECT_EQ(&b, list.GetNext());
  EXPECT_EQ(nullptr, list.GetNext());
  EXPECT_EQ((std::vector<int*>{&a, &c, &b}), Walk(&list));
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_EQ(list.head(), list.tail());
  EXPECT_EQ(nullptr, list.head()->previous);
  EXPECT_EQ(nullptr, list.tail()->next);
  EXPECT_EQ(&c, list.head()->data);
  // Removed nodes are reused: the block of two holds the list again.
  ASSERT_NE(nullptr, list.AddTail(&a));
  EXPECT_EQ(middle->next, list.tail()->next);
  EXPECT_TRUE(list.Remove(&c));
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_EQ(0u, list.count());
  EXPECT_EQ(nullptr, list.head());
  EXPECT_EQ(nullptr, list.tail());
}

TEST(LockedPtrList, RemoveNodeUnlinksAKeptNodeLikeRemove) {
  int a = 1, b = 2, c = 3;
  LockedPtrList list(2);
  LockedPtrList::Node* first = list.AddTail(&a);
  LockedPtrList::Node* second = list.AddTail(&b);
  LockedPtrList::Node* third = list.AddTail(&c);
  list.Rewind();
  EXPECT_EQ(&a, list.GetNext());
  // The cursor stood on the node: the walk goes on with its successor.
  list.RemoveNode(second);
  EXPECT_EQ(&c, list.GetNext());
  EXPECT_EQ(nullptr, list.GetNext());
  list.RemoveNode(third);
  EXPECT_EQ(first, list.tail());
  EXPECT_EQ(nullptr, first->next);
  list.RemoveNode(first);
  EXPECT_EQ(0u, list.count());
  EXPECT_EQ(nullptr, list.head());
  EXPECT_EQ(nullptr, list.tail());
  // The nodes are reused, the last freed first.
  EXPECT_EQ(first, list.AddTail(&b));
}

}  // namespace

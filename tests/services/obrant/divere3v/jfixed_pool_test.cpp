#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "services/obrant/divere3v/element_pool.h"
#include "services/obrant/divere3v/jfixed_pool.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "tests/support/test_process.h"

namespace {

// Pools never give their blocks back, as they live for the process; the ones
// made here are kept reachable for the same reason, in a list that is never
// destroyed and grows as often as the tests run (--gtest_repeat).
JFixedPool& KeptPool(ULONG elementSize, ULONG elementsPerBlock) {
  static std::vector<JFixedPool*>* kept = new std::vector<JFixedPool*>;
  kept->push_back(new JFixedPool(elementSize, elementsPerBlock));
  return *kept->back();
}

TEST(JFixedPool, ElementsHoldAtLeastTheFreeLinkAndStayAligned) {
  struct Case {
    ULONG asked, used;
  } cases[] = {{2, 8}, {8, 8}, {12, 16}, {56, 56}, {104, 104}};
  for (const Case& c : cases) {
    JFixedPool& pool = KeptPool(c.asked, 4);
    EXPECT_EQ(pool.elementSize(), c.used) << c.asked;
    char* a = static_cast<char*>(pool.Alloc());
    char* b = static_cast<char*>(pool.Alloc());
    EXPECT_EQ(b - a, ptrdiff_t(c.used));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % sizeof(void*), 0u);
  }
}

TEST(JFixedPool, GrowsByWholeBlocksAndReusesLastFreedFirst) {
  JFixedPool& pool = KeptPool(24, 3);
  EXPECT_EQ(pool.blockCount(), 0u);
  std::vector<void*> elements;
  for (int i = 0; i < 3; ++i) elements.push_back(pool.Alloc());
  EXPECT_EQ(pool.blockCount(), 1u);
  elements.push_back(pool.Alloc());
  EXPECT_EQ(pool.blockCount(), 2u);
  EXPECT_EQ(pool.Block(0), elements[0]);
  EXPECT_EQ(pool.Block(1), elements[3]);
  elements.push_back(pool.Alloc());
  elements.push_back(pool.Alloc());
  EXPECT_EQ(pool.blockCount(), 2u);
  elements.push_back(pool.Alloc());
  EXPECT_EQ(pool.blockCount(), 3u);
  EXPECT_EQ(pool.Block(2), elements[6]);

  pool.Free(elements[1]);
  pool.Free(elements[4]);
  EXPECT_EQ(pool.Alloc(), elements[4]);
  EXPECT_EQ(pool.Alloc(), elements[1]);
}

TEST(ElementPool, PoolsAreSizedForThisBuildsObjects) {
  ASSERT_NE(ElementPool56, nullptr);
  ASSERT_NE(ElementPool48, nullptr);
  EXPECT_EQ(ElementPool56->elementSize(), sizeof(GeometryBuffer));
  EXPECT_EQ(ElementPool48->elementSize(), sizeof(GeometryNode));
  // A pool keeps every block it made for the rest of the process: the blocks
  // are counted from a process in which nothing took elements before.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  std::vector<void*> taken;
  for (ULONG i = 0; i < kElementsPerPoolBlock; ++i) taken.push_back(AllocElement56());
  EXPECT_EQ(ElementPool56->blockCount(), 1u);
  taken.push_back(AllocElement56());
  EXPECT_EQ(ElementPool56->blockCount(), 2u);
  for (ULONG i = 1; i < kElementsPerPoolBlock; ++i) taken.push_back(AllocElement56());
  EXPECT_EQ(ElementPool56->blockCount(), 2u);
  void* node = AllocElement48();
  FreeElement48(node);
  EXPECT_EQ(AllocElement48(), node);
  EXPECT_EQ(ElementPool48->blockCount(), 1u);
  for (void* p : taken) FreeElement56(p);
}

}  // namespace

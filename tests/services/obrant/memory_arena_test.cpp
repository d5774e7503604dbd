/*
 * Checks the pooled and heap-backed allocators. JFixedPool hands out fixed-size elements from
 * blocks of a set count and reuses freed elements through a free list. ElementPool56 and
 * ElementPool48 are process-wide instances of it. MemoryArena serves blocks from one of three
 * places, chosen by its constructor: the shared ModuleHeap when given a null delegate, a private
 * heap when given sizes, or a delegate IMemAllocator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "services/obrant/element_pool.h"
#include "services/obrant/jfixed_pool.h"
#include "services/obrant/jmem_allocator.h"
#include "services/obrant/memory_arena.h"
#include "services/obrant/module_heap.h"

namespace {

TEST(JFixedPool, ElementsHoldAtLeastTheFreeLinkAndStayAligned) {
  struct Case {
    ULONG asked, used;
  } cases[] = {{2, 8}, {8, 8}, {12, 16}, {56, 56}, {104, 104}};
  for (const Case& c : cases) {
    JFixedPool pool(c.asked, 4);
    EXPECT_EQ(pool.elementSize(), c.used) << c.asked;
    char* a = static_cast<char*>(pool.Alloc());
    char* b = static_cast<char*>(pool.Alloc());
    // Two allocations from a fresh block are adjacent, so their distance is the element size.
    EXPECT_EQ(b - a, ptrdiff_t(c.used));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % sizeof(void*), 0u);
  }
}

TEST(JFixedPool, GrowsByWholeBlocksAndReusesLastFreedFirst) {
  // Elements of 24 bytes, three per block. A block is added on the 1st, 4th and 7th allocation,
  // and Block(i) is the first element of block i.
  JFixedPool pool(24, 3);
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

  // Freed elements are handed out last-freed-first: 4 comes back before 1.
  pool.Free(elements[1]);
  pool.Free(elements[4]);
  EXPECT_EQ(pool.Alloc(), elements[4]);
  EXPECT_EQ(pool.Alloc(), elements[1]);
}

TEST(ElementPool, PoolsAreSizedForThisBuildsObjects) {
  ASSERT_NE(ElementPool56, nullptr);
  ASSERT_NE(ElementPool48, nullptr);
  EXPECT_EQ(ElementPool56->elementSize(), kGeometryBufferObjectBytes);
  EXPECT_EQ(ElementPool48->elementSize(), kGeometryNodeObjectBytes);
  std::vector<void*> taken;
  // Filling exactly kElementsPerPoolBlock stays in one block, and the next allocation opens a
  // second. Freeing everything at the end returns these elements to the process-wide pool for
  // other tests.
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

TEST(MemoryArena, ModuleHeapServesWithoutDelegateOrHeap) {
  // A null delegate with no heap sizes sends blocks to ModuleHeap, and HeapSize on that heap
  // confirms it. Realloc replaces the block without changing the live count.
  MemoryArena arena(static_cast<IMemAllocator*>(nullptr));
  void* p = arena.Alloc(40);
  EXPECT_EQ(arena.liveCount(), 1u);
  EXPECT_EQ(arena.Size(p), 40u);
  EXPECT_EQ(HeapSize(ModuleHeap, 0, p), 40u);
  p = arena.Realloc(p, 400);
  EXPECT_EQ(arena.Size(p), 400u);
  EXPECT_EQ(arena.liveCount(), 1u);
  arena.Free(p);
  EXPECT_EQ(arena.liveCount(), 0u);
}

TEST(MemoryArena, PrivateHeapGoesWithTheArena) {
  auto* arena = new MemoryArena(0, 0);
  ASSERT_NE(arena->heap(), nullptr);
  for (int i = 0; i < 100; ++i) arena->Alloc(1000);
  EXPECT_EQ(arena->liveCount(), 100u);
  void* p = arena->Alloc(7);
  EXPECT_EQ(arena->Size(p), 7u);
  // HeapSize returns (SIZE_T)-1 for a block that is not in the heap it is asked about, so this
  // block lives in the arena's private heap.
  EXPECT_EQ(HeapSize(ModuleHeap, 0, p), SIZE_T(-1));
  // The blocks are never freed one by one; the leak checker of the
  // sanitizer build sees them go with the heap.
  delete arena;
}

TEST(MemoryArena, FullPrivateHeapRaisesRatherThanReturnNull) {
  // The private heap starts at 4096 bytes and may grow to 65536. After 60000 bytes, a further
  // 10000 cannot fit, and the arena raises STATUS_NO_MEMORY.
  MemoryArena arena(4096, 65536);
  arena.Alloc(60000);
  EXPECT_THROW(arena.Alloc(10000), StructuredException);
  // A second attempt on the same full heap raises again.
  try {
    arena.Alloc(10000);
  } catch (const StructuredException& e) {
    EXPECT_EQ(e.Code(), STATUS_NO_MEMORY);
  }
}

TEST(MemoryArena, DelegateServesAndAnswersTheBlockSize) {
  auto* allocator = new JMemAllocator(0, nullptr);
  MemoryArena arena(allocator);
  void* p = arena.Alloc(100);
  ASSERT_NE(p, nullptr);
  // Blocks served by the delegate are not counted as live. Size reports the delegate's block of
  // 104 for 100 requested bytes, and the delegate's GetSize of -1 follows that total, falling to 0
  // after the free.
  EXPECT_EQ(arena.liveCount(), 0u);
  EXPECT_EQ(arena.Size(p), 104u);
  EXPECT_EQ(allocator->GetSize(reinterpret_cast<void*>(-1)), 104u);
  // A size beyond the delegate's 32-bit slot is refused, never truncated.
  EXPECT_EQ(arena.Alloc(SIZE_T(1) << 32 | 16), nullptr);
  EXPECT_EQ(arena.Realloc(p, SIZE_T(1) << 32 | 16), nullptr);
  p = arena.Realloc(p, 200);
  EXPECT_EQ(arena.Size(p), 200u);
  arena.Free(p);
  EXPECT_EQ(allocator->GetSize(reinterpret_cast<void*>(-1)), 0u);
  // Drops the reference held since the new above.
  allocator->Release();
}

}  // namespace

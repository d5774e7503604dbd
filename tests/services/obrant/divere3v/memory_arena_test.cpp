/*
 * Tests MemoryArena in three modes. With no delegate and no private heap, blocks come from the
 * module heap and are counted as live. With the two-number constructor, the arena has a private
 * heap whose blocks go with it, and which raises rather than returns null when full. With a
 * JMemAllocator delegate, the delegate serves and sizes the blocks, the arena keeps no live count,
 * and sizes that do not fit 32 bits are refused.
 */
#include <gtest/gtest.h>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/memory_arena.h"
#include "services/obrant/divere3v/module_heap.h"

namespace {

TEST(MemoryArena, ModuleHeapServesWithoutDelegateOrHeap) {
  // The cast picks the allocator constructor; with null, Alloc falls through to the module heap,
  // so HeapSize on ModuleHeap sees the block at its exact size.
  MemoryArena arena(static_cast<IMemAllocator*>(nullptr));
  void* p = arena.Alloc(40);
  EXPECT_EQ(arena.liveCount(), 1u);
  EXPECT_EQ(arena.Size(p), 40u);
  EXPECT_EQ(HeapSize(ModuleHeap, 0, p), 40u);
  // Realloc replaces the block instead of adding one, so the live count stays at 1.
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
  // A block of the private heap is unknown to the module heap, whose HeapSize answers SIZE_T(-1)
  // for it.
  EXPECT_EQ(HeapSize(ModuleHeap, 0, p), SIZE_T(-1));
  // The blocks are never freed one by one; the leak checker of the
  // sanitizer build sees them go with the heap.
  delete arena;
}

TEST(MemoryArena, FullPrivateHeapRaisesRatherThanReturnNull) {
  MemoryArena arena(4096, 65536);
  arena.Alloc(60000);
  // With 60000 bytes already taken, this heap cannot serve 10000 more, and Alloc raises a
  // StructuredException instead of returning null.
  EXPECT_THROW(arena.Alloc(10000), StructuredException);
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
  // Blocks served by the delegate are not counted by the arena.
  EXPECT_EQ(arena.liveCount(), 0u);
  // The 100-byte request comes back as 104. GetSize with the pointer -1 answers 104 while the
  // block is live and 0 once it is freed.
  EXPECT_EQ(arena.Size(p), 104u);
  EXPECT_EQ(allocator->GetSize(reinterpret_cast<void*>(-1)), 104u);
  // A size beyond the delegate's 32-bit slot is refused, never truncated.
  EXPECT_EQ(arena.Alloc(SIZE_T(1) << 32 | 16), nullptr);
  // A refused Realloc returns null and p is still used below, so the old block survives the
  // refusal.
  EXPECT_EQ(arena.Realloc(p, SIZE_T(1) << 32 | 16), nullptr);
  p = arena.Realloc(p, 200);
  EXPECT_EQ(arena.Size(p), 200u);
  arena.Free(p);
  EXPECT_EQ(allocator->GetSize(reinterpret_cast<void*>(-1)), 0u);
  allocator->Release();
}

}  // namespace

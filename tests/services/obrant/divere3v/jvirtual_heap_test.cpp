/*
 * Tests a heap that reserves address space in chunks and commits it in 16384-byte steps, checking
 * it against its block domain and against the page states VirtualQuery reports. Each test builds
 * its own heap, allocates, and then reads the chunk list (reserved and committed bytes, next
 * links) and the domain's region count and soundness. Some tests force the other paths: they
 * reserve the space above a chunk, pass oversized requests, or lower a chunk's committed count by
 * hand. The last test runs a fixed-size pool on top of a heap.
 */
#include "services/obrant/divere3v/jvirtual_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "services/obrant/divere3v/blk_domain_check.h"
#include "services/obrant/divere3v/jaddress_space.h"
#include "services/obrant/divere3v/jfixed_pool.h"
#include "tests/services/obrant/divere3v/blk_domain_fixture.h"

namespace {

using vnf_test::DomainIsSound;

// A failed query gives 0, which matches none of MEM_FREE, MEM_RESERVE or MEM_COMMIT, so a check
// against any of them fails.
DWORD StateAt(const void* p) {
  MEMORY_BASIC_INFORMATION info;
  return VirtualQuery(p, &info, sizeof info) != 0 ? info.State : 0;
}

TEST(JVirtualHeap, FirstAllocReservesAGranuleAndCommitsSixteenKilobyteSteps) {
  JVirtualHeap heap(100000);
  EXPECT_EQ(heap.granule(), 131072u);
  EXPECT_EQ(heap.domain(), nullptr);
  char* p = static_cast<char*>(heap.Alloc(20000));
  ASSERT_NE(p, nullptr);
  VirtualHeapChunk* chunk = heap.chunks();
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->reserved, 131072u);
  // 20000 bytes plus their headers need more than one 16384-byte step, so two steps (32768) are
  // committed.
  EXPECT_EQ(chunk->committed, 32768u);
  EXPECT_EQ(chunk->next, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 65536, 0u);
  EXPECT_EQ(BlkContains(heap.domain(), p), 1);
  std::memset(p, 0x5A, 20000);
  // The first page past the committed steps is still only reserved.
  EXPECT_EQ(StateAt(reinterpret_cast<char*>(chunk) + 32768), DWORD(MEM_RESERVE));

  // More than is committed: the chunk commits further steps in place.
  char* q = static_cast<char*>(heap.Alloc(30000));
  ASSERT_NE(q, nullptr);
  std::memset(q, 0x33, 30000);
  EXPECT_EQ(heap.chunks(), chunk);
  EXPECT_EQ(chunk->reserved, 131072u);
  EXPECT_EQ(chunk->committed % 16384, 0u);
  EXPECT_GT(chunk->committed, 32768u);
  EXPECT_EQ(BlkCountDomain(heap.domain()).regions, 1u);
  EXPECT_TRUE(DomainIsSound(heap.domain()));
  EXPECT_EQ(static_cast<unsigned char>(p[19999]), 0x5A);
}

TEST(JVirtualHeap, GrowsByExtendingItsReservationOrByANewChunk) {
  JVirtualHeap heap(65536);
  ASSERT_NE(heap.Alloc(1000), nullptr);
  VirtualHeapChunk* first = heap.chunks();
  char* end = reinterpret_cast<char*>(first) + first->reserved;
  // The in-place checks below only hold when the address just past the reservation was free before
  // the grow.
  bool roomAbove = StateAt(end) == DWORD(MEM_FREE);
  // Past the reservation: extended in place when the space above is free.
  void* a = heap.Alloc(100000);
  ASSERT_NE(a, nullptr);
  if (roomAbove) {
    EXPECT_EQ(heap.chunks(), first);
    EXPECT_GT(first->reserved, 65536u);
  }
  EXPECT_TRUE(DomainIsSound(heap.domain()));
  // With the space above taken, a new chunk is made and linked first.
  char* top = reinterpret_cast<char*>(heap.chunks()) + heap.chunks()->reserved;
  // Reserving the 64 KB above the top blocks in-place growth; if that reservation fails, the
  // new-chunk checks are skipped.
  void* blocker = JReserveAddressSpace(top, 65536);
  void* b = heap.Alloc(300000);
  ASSERT_NE(b, nullptr);
  std::memset(b, 1, 300000);
  if (blocker != nullptr) {
    ASSERT_NE(heap.chunks(), first);
    EXPECT_NE(heap.chunks()->next, nullptr);
    EXPECT_EQ(BlkCountDomain(heap.domain()).regions, 2u);
    EXPECT_EQ(JReleaseMemory(blocker, 65536), TRUE);
  }
  EXPECT_TRUE(DomainIsSound(heap.domain()));
  void* moved = heap.Realloc(a, 200000);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(DomainIsSound(heap.domain()));
}

TEST(JVirtualHeap, DestructionReleasesEveryChunk) {
  std::vector<void*> chunks;
  {
    JVirtualHeap heap(65536);
    for (int i = 0; i < 6; ++i) ASSERT_NE(heap.Alloc(70000), nullptr);
    for (VirtualHeapChunk* c = heap.chunks(); c != nullptr; c = c->next) chunks.push_back(c);
  }
  ASSERT_FALSE(chunks.empty());
  // Once the heap is destroyed, the base of each chunk it held must read MEM_FREE.
  for (void* c : chunks) EXPECT_EQ(StateAt(c), DWORD(MEM_FREE));
}

TEST(JVirtualHeap, RequestsBeyondTheBlockFieldsFail) {
  JVirtualHeap heap(65536);
  // Sizes at the top of SIZE_T and of the 32-bit range all fail before anything is reserved, so
  // the domain stays null.
  for (SIZE_T size : {~SIZE_T(0), ~SIZE_T(0) - 11, SIZE_T(0xFFFFFFFFu), SIZE_T(0xFFFFFFF4u)})
    EXPECT_EQ(heap.Alloc(size), nullptr) << size;
  EXPECT_EQ(heap.domain(), nullptr);
  void* p = heap.Alloc(64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap.Realloc(p, ~SIZE_T(0)), nullptr);
  EXPECT_EQ(heap.Grow(~SIZE_T(0)), FALSE);
  // The failed Realloc and Grow leave p's size as it was.
  EXPECT_EQ(BlkBlockSize(p, TRUE), 72u);
  JVirtualHeap empty(65536);
  // A heap that does not hold p refuses to resize it, but a null pointer makes Realloc allocate.
  EXPECT_EQ(empty.Realloc(p, 10), nullptr);
  EXPECT_NE(empty.Realloc(nullptr, 10), nullptr);
}

// When the domain refuses the memory a grow commits, the grow fails, and the
// allocation that asked for it ends instead of asking again.
TEST(JVirtualHeap, GrowFailsWhenTheDomainRefusesTheMemory) {
  JVirtualHeap heap(SIZE_T(1) << 20);
  ASSERT_NE(heap.Alloc(100), nullptr);
  VirtualHeapChunk* chunk = heap.chunks();
  // The chunk now claims less than the domain holds: its next step overlaps.
  chunk->committed -= 16384;
  EXPECT_EQ(heap.Grow(1000), FALSE);
  // The failed grow makes Alloc return null instead of trying the grow again.
  EXPECT_EQ(heap.Alloc(200000), nullptr);
  EXPECT_TRUE(DomainIsSound(heap.domain()));
  chunk->committed += 16384;
  EXPECT_NE(heap.Alloc(200000), nullptr);
}

TEST(JVirtualHeap, GrowCallbackWorksOnTheHeapOfTheLastCall) {
  JVirtualHeap one(65536), two(65536);
  ASSERT_NE(one.Alloc(10), nullptr);
  ASSERT_NE(two.Alloc(10), nullptr);
  DWORD before = one.chunks()->committed;
  // The callback ignores the domain it is given and grows the heap that last called. Here that is
  // two, so one's committed count stays the same, yet the call still returns 1.
  EXPECT_EQ(JVirtualHeapGrowCallback(one.domain(), 1000, 7), 1);  // two made the last call
  EXPECT_EQ(one.chunks()->committed, before);
  ASSERT_NE(one.Realloc(nullptr, 10), nullptr);
  EXPECT_EQ(JVirtualHeapGrowCallback(two.domain(), 1000, 0), 1);
  // After one.Realloc, one is the last caller, so a callback passed two's domain grows one by a
  // single step.
  EXPECT_EQ(one.chunks()->committed, before + 16384);
}

TEST(JFixedPool, TakesItsBlocksFromAVirtualHeap) {
  JVirtualHeap heap(65536);
  JFixedPool pool(&heap, 24, 100);
  std::vector<void*> elements;
  for (int i = 0; i < 350; ++i) {
    void* e = pool.Alloc();
    ASSERT_NE(e, nullptr);
    std::memset(e, i, 24);
    elements.push_back(e);
  }
  EXPECT_EQ(pool.blockCount(), 4u);
  for (ULONG i = 0; i < pool.blockCount(); ++i) {
    EXPECT_EQ(BlkContains(heap.domain(), pool.Block(i)), 1);
    EXPECT_EQ(BlkBlockSize(pool.Block(i), FALSE), 2404u);  // 100 elements of 24 bytes, rounded up
  }
  // 350 elements in blocks of 100 need 4 blocks. Element 300 is the first element of the fourth
  // block, so it sits at that block's start.
  EXPECT_EQ(pool.Block(3), elements[300]);
  EXPECT_TRUE(DomainIsSound(heap.domain()));
  pool.Free(elements[7]);
  // A freed element is the next one handed out.
  EXPECT_EQ(pool.Alloc(), elements[7]);
}

}  // namespace

/*
 * Checks the heap calls: exact sizes, realloc keeping contents, refusal of other heaps' blocks and
 * handles, capped heaps failing by null or by exception, and injected faults.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/testing.h"

namespace {

TEST(MemoryHeap, SizeIsWhatWasAskedForAndReallocKeepsContents) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  char* p = static_cast<char*>(HeapAlloc(heap, 0, 13));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, p), 13u);
  std::memcpy(p, "abcdefghijkl", 13);
  // HEAP_ZERO_MEMORY on a realloc zeroes only the grown part; the 13 bytes copied in survive.
  char* q = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 100000));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, q), 100000u);
  EXPECT_STREQ(q, "abcdefghijkl");
  EXPECT_EQ(q[99999], 0);
  char* z = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  // A zero-byte request still yields a block, of size 0; it is left for HeapDestroy.
  EXPECT_EQ(HeapSize(heap, 0, HeapAlloc(heap, 0, 0)), 0u);
  // Blocks left in the heap go with it (the leak checker of the sanitizer
  // build would report them otherwise).
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(MemoryHeap, ForeignPointersAndHandlesAreRefused) {
  HANDLE heap = HeapCreate(0, 0, 0);
  HANDLE other = HeapCreate(0, 0, 0);
  void* p = HeapAlloc(other, 0, 8);
  EXPECT_FALSE(HeapFree(heap, 0, p));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // HeapSize signals failure as SIZE_T(-1), not 0, since 0 is a valid size.
  EXPECT_EQ(HeapSize(heap, 0, p), SIZE_T(-1));
  EXPECT_EQ(HeapReAlloc(heap, 0, p, 16), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  EXPECT_TRUE(HeapFree(other, 0, p));
  // The process heap cannot be destroyed; a destroyed heap refuses a second destroy and any
  // allocation.
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  EXPECT_TRUE(HeapDestroy(other));
  EXPECT_FALSE(HeapDestroy(other));
  EXPECT_EQ(HeapAlloc(other, 0, 8), nullptr);
  EXPECT_EQ(HeapCompact(heap, 0), 0u);
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  EXPECT_TRUE(HeapDestroy(heap));
}

// Gives 0 when the allocation succeeded, 1 when it returned null, or the code of the structured
// exception it raised.
DWORD RaisedCode(HANDLE heap, DWORD flags, SIZE_T bytes) {
  try {
    void* p = HeapAlloc(heap, flags, bytes);
    HeapFree(heap, 0, p);
    return p == nullptr ? 1 : 0;
  } catch (const StructuredException& e) {
    return e.Code();
  }
}

TEST(MemoryHeap, FixedHeapFailsByNullOrByStructuredException) {
  // Both heaps are capped at 65536 bytes; the second differs only in having
  // HEAP_GENERATE_EXCEPTIONS set at creation.
  HANDLE quiet = HeapCreate(0, 4096, 65536);
  HANDLE raising = HeapCreate(HEAP_GENERATE_EXCEPTIONS, 4096, 65536);
  void* held = HeapAlloc(quiet, 0, 60000);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(HeapAlloc(quiet, 0, 10000), nullptr);
  EXPECT_EQ(HeapReAlloc(quiet, 0, held, 70000), nullptr);
  EXPECT_EQ(RaisedCode(quiet, HEAP_GENERATE_EXCEPTIONS, 10000), STATUS_NO_MEMORY);
  EXPECT_EQ(RaisedCode(raising, 0, 70000), STATUS_NO_MEMORY);
  EXPECT_EQ(RaisedCode(raising, 0, 1000), 0u);
  EXPECT_EQ(HeapCreate(0, 100, 10), nullptr);
  HeapDestroy(quiet);
  HeapDestroy(raising);
}

TEST(MemoryHeap, FailsOnDemand) {
  HANDLE heap = HeapCreate(HEAP_GENERATE_EXCEPTIONS, 0, 0);
  // As traced below, one allocation passes, the next two fail whatever the heap, then they pass
  // again; (0, -1) fails every one and (0, 0) ends the faults.
  SetPlatformFault(FAULT_HEAP_ALLOC, 1, 2);
  EXPECT_EQ(RaisedCode(heap, 0, 8), 0u);
  EXPECT_EQ(RaisedCode(heap, 0, 8), STATUS_NO_MEMORY);
  // On the process heap the injected failure comes back as null rather than raising.
  EXPECT_EQ(RaisedCode(GetProcessHeap(), 0, 8), 1u);
  EXPECT_EQ(RaisedCode(heap, 0, 8), 0u);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1);
  EXPECT_EQ(RaisedCode(heap, 0, 8), STATUS_NO_MEMORY);
  EXPECT_EQ(RaisedCode(heap, 0, 8), STATUS_NO_MEMORY);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  EXPECT_EQ(RaisedCode(heap, 0, 8), 0u);
  HeapDestroy(heap);
}

// A heap without room keeps a block at its size or smaller, as a heap that
// has run dry does; only a block that grows needs memory.
TEST(MemoryHeap, AHeapWithoutRoomStillKeepsABlockThatDoesNotGrow) {
  HANDLE heap = HeapCreate(0, 0, 0);
  void* block = HeapAlloc(heap, 0, 64);
  ASSERT_NE(block, nullptr);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 64), block);
  EXPECT_EQ(HeapReAlloc(heap, 0, block, 16), block);
  // With every allocation failing, only growing past 64 needs memory, so only this call fails, and
  // the block keeps the 16 bytes it had.
  EXPECT_EQ(HeapReAlloc(heap, 0, block, 65), nullptr);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  EXPECT_EQ(HeapSize(heap, 0, block), 16u);
  HeapDestroy(heap);
}

}  // namespace

// A pool of equal-sized elements handed out from large blocks that are
// returned only with the pool. No lock: one pool is used by one thread at a time.
#pragma once

#include "platform/win_types.h"

class JVirtualHeap;

class JFixedPool {
 public:
  // Elements are at least pointer-sized and pointer-aligned, since a free
  // element holds the link to the next one. No block is allocated yet.
  JFixedPool(ULONG elementSize, ULONG elementsPerBlock);
  // Blocks and the block table come from heap (its Alloc and Realloc) when
  // it is not NULL, else from the C runtime heap.
  JFixedPool(JVirtualHeap* heap, ULONG elementSize, ULONG elementsPerBlock);
  // Gives the C runtime blocks back; a virtual heap's blocks go with the heap.
  ~JFixedPool();
  JFixedPool(const JFixedPool&) = delete;
  JFixedPool& operator=(const JFixedPool&) = delete;

  // NULL when a block or the block table cannot be allocated.
  void* Alloc();
  // The element goes back on the free list unchecked (last in, first out).
  void Free(void* element);

  ULONG elementSize() const { return elementSize_; }
  ULONG blockCount() const { return blockCount_; }
  // The blocks in the order they were allocated.
  void* Block(ULONG index) const;

 private:
  struct FreeElement {
    FreeElement* next;
  };

  bool AddBlock();
  void* AllocBytes(SIZE_T bytes);
  void* ReallocBytes(void* p, SIZE_T bytes);

  JVirtualHeap* heap_;
  ULONG elementSize_;
  ULONG elementsPerBlock_;
  FreeElement* freeHead_;
  ULONG blockCount_;
  // With one block the block itself; with more, a table of them.
  void* blocks_;
};

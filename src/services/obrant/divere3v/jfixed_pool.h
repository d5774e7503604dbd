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

  // Alloc in steps, for a user that shares the pool under a lock of its own:
  // TakeFree hands out a free element without allocating (NULL when there
  // is none); MakeBlock allocates a block and links its elements without
  // touching the pool, so that with C runtime blocks it may run outside
  // that lock (a virtual heap is no more shared than its pool); AddMadeBlock
  // puts them first on the free list and records the block. Alloc on an
  // empty pool is MakeBlock and AddMadeBlock, then TakeFree.
  void* TakeFree();
  void* MakeBlock() const;
  // FALSE when the block's record could not be kept; its elements are on
  // the free list all the same.
  bool AddMadeBlock(void* block);

  ULONG elementSize() const { return elementSize_; }
  ULONG blockCount() const { return blockCount_; }
  // The blocks in the order they were allocated.
  void* Block(ULONG index) const;

 private:
  struct FreeElement {
    FreeElement* next;
  };

  bool AddBlock();
  void* AllocBytes(SIZE_T bytes) const;
  void* ReallocBytes(void* p, SIZE_T bytes);

  JVirtualHeap* heap_;
  ULONG elementSize_;
  ULONG elementsPerBlock_;
  FreeElement* freeHead_;
  ULONG blockCount_;
  // With one block the block itself; with more, a table of them.
  void* blocks_;
};

/*
 * Hands out fixed-size elements from large blocks through an intrusive free list, in which each
 * free element holds the link to the next. MakeBlock links a block's elements in address order.
 * AddMadeBlock splices that chain in front of freeHead_ and records the block, and TakeFree pops
 * the head. Alloc runs these steps only when the list is empty, and Free pushes an element back.
 * Blocks come from the given virtual heap or from the C runtime heap, and only C runtime blocks
 * are released here.
 */
#include "services/obrant/divere3v/jfixed_pool.h"

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/divere3v/jvirtual_heap.h"

namespace {

ULONG ElementBytes(ULONG requested) {
  constexpr ULONG kUnit = sizeof(void*);
  if (requested < kUnit) return kUnit;
  // Rounds up to a multiple of the pointer size. A size that would wrap past 32 bits once rounded
  // yields 0, and MakeBlock then refuses every block. With 8-byte pointers, 13 becomes (13 + 7) /
  // 8 * 8 = 16, and 3 becomes 8.
  return requested > 0xFFFFFFFFu - (kUnit - 1) ? 0 : (requested + kUnit - 1) / kUnit * kUnit;
}

}  // namespace

JFixedPool::JFixedPool(ULONG elementSize, ULONG elementsPerBlock) : JFixedPool(nullptr, elementSize, elementsPerBlock) {}

JFixedPool::JFixedPool(JVirtualHeap* heap, ULONG elementSize, ULONG elementsPerBlock)
    : heap_(heap),
      elementSize_(ElementBytes(elementSize)),
      elementsPerBlock_(elementsPerBlock),
      freeHead_(nullptr),
      blockCount_(0),
      blocks_(nullptr) {}

JFixedPool::~JFixedPool() {
  // With a virtual heap, the blocks and the table are left to the heap.
  if (heap_ != nullptr) return;
  for (ULONG i = 0; i < blockCount_; ++i) CHeapFree(Block(i));
  // The table exists only from the second block on; with one block, blocks_ is that block, which
  // the loop has already freed.
  if (blockCount_ > 1) CHeapFree(blocks_);
}

void* JFixedPool::Block(ULONG index) const {
  if (index >= blockCount_) return nullptr;
  // blocks_ is read as a table only when two or more blocks are recorded.
  return blockCount_ == 1 ? blocks_ : static_cast<void**>(blocks_)[index];
}

void* JFixedPool::AllocBytes(SIZE_T bytes) const { return heap_ != nullptr ? heap_->Alloc(bytes) : CHeapAlloc(bytes); }

void* JFixedPool::ReallocBytes(void* p, SIZE_T bytes) {
  return heap_ != nullptr ? heap_->Realloc(p, bytes) : CHeapRealloc(p, bytes);
}

void* JFixedPool::MakeBlock() const {
  // A zero element size, from an oversized request, or zero elements per block gives no block.
  if (elementSize_ == 0 || elementsPerBlock_ == 0) return nullptr;
  SIZE_T bytes = SIZE_T(elementSize_) * elementsPerBlock_;
  char* block = static_cast<char*>(AllocBytes(bytes));
  if (block == nullptr) return nullptr;
  for (ULONG i = 0; i < elementsPerBlock_; ++i) {
    FreeElement* element = reinterpret_cast<FreeElement*>(block + SIZE_T(i) * elementSize_);
    // Each element points at the one after it. The last gets NULL, which AddMadeBlock replaces
    // with the old free head.
    element->next = i + 1 < elementsPerBlock_ ? reinterpret_cast<FreeElement*>(block + SIZE_T(i + 1) * elementSize_)
                                              : nullptr;
  }
  return block;
}

bool JFixedPool::AddMadeBlock(void* made) {
  char* block = static_cast<char*>(made);
  // The block's last element is linked to the old head, so the whole block is pushed at once with
  // its first element on top.
  reinterpret_cast<FreeElement*>(block + SIZE_T(elementsPerBlock_ - 1) * elementSize_)->next = freeHead_;
  freeHead_ = reinterpret_cast<FreeElement*>(block);
  // The first block is stored directly and needs no table.
  if (blockCount_ == 0) {
    blocks_ = block;
    blockCount_ = 1;
    return true;
  }
  void** table;
  if (blockCount_ == 1) {
    // Going from one block to two turns blocks_ into a two-slot table, with the old block in slot
    // 0.
    table = static_cast<void**>(AllocBytes(2 * sizeof(void*)));
    if (table != nullptr) table[0] = blocks_;
  } else {
    table = static_cast<void**>(ReallocBytes(blocks_, (SIZE_T(blockCount_) + 1) * sizeof(void*)));
  }
  // Without a table the new elements stay on the free list and are handed
  // out by later calls; only the block's record is lost.
  if (table == nullptr) return false;
  // The new block goes last, which keeps the allocation order that Block(index) reports.
  table[blockCount_] = block;
  blocks_ = table;
  ++blockCount_;
  return true;
}

bool JFixedPool::AddBlock() {
  void* block = MakeBlock();
  // A block whose record failed still makes Alloc return NULL, even though its elements now sit on
  // the free list.
  return block != nullptr && AddMadeBlock(block);
}

void* JFixedPool::TakeFree() {
  FreeElement* element = freeHead_;
  if (element != nullptr) freeHead_ = element->next;
  return element;
}

void* JFixedPool::Alloc() {
  // Only an empty free list grows the pool; a new block refills freeHead_ before TakeFree runs.
  if (freeHead_ == nullptr && !AddBlock()) return nullptr;
  return TakeFree();
}

void JFixedPool::Free(void* element) {
  FreeElement* freed = static_cast<FreeElement*>(element);
  freed->next = freeHead_;
  freeHead_ = freed;
}

/*
 * Sends each call to the delegate when there is one, otherwise to the arena's private heap or,
 * lacking one, to the module heap. Only calls served by a heap move liveCount_; a delegate keeps
 * its own account.
 */
#include "services/obrant/divere3v/memory_arena.h"

#include "services/obrant/divere3v/module_heap.h"

namespace {

constexpr DWORD kDefaultInitialHeapBytes = 32768;
constexpr SIZE_T kLargestDelegateRequest = 0xFFFFFFFFu;

}  // namespace

MemoryArena::MemoryArena(IMemAllocator* delegate) : liveCount_(0), delegate_(delegate), heap_(nullptr) {}

MemoryArena::MemoryArena(DWORD initialSize, DWORD maximumSize)
    : liveCount_(0),
      delegate_(nullptr),
      heap_(HeapCreate(HEAP_GENERATE_EXCEPTIONS, initialSize != 0 ? initialSize : kDefaultInitialHeapBytes,
                       maximumSize)) {}

MemoryArena::~MemoryArena() {
  if (heap_ != nullptr) {
    HeapDestroy(heap_);
    heap_ = nullptr;
  }
}

HANDLE MemoryArena::TargetHeap() const { return heap_ != nullptr ? heap_ : ModuleHeap; }

void* MemoryArena::Alloc(SIZE_T size) {
  if (delegate_ != nullptr) return size > kLargestDelegateRequest ? nullptr : delegate_->Alloc(size);
  // Counted before the heap call, so the count already includes a block whose allocation raises.
  ++liveCount_;
  return HeapAlloc(TargetHeap(), HEAP_GENERATE_EXCEPTIONS, size);
}

void* MemoryArena::Realloc(void* p, SIZE_T size) {
  if (delegate_ != nullptr) return size > kLargestDelegateRequest ? nullptr : delegate_->Realloc(p, size);
  // Realloc leaves liveCount_ alone: the block stays one allocation, whether it moves or not.
  return HeapReAlloc(TargetHeap(), HEAP_GENERATE_EXCEPTIONS, p, size);
}

void MemoryArena::Free(void* p) {
  if (delegate_ != nullptr) {
    delegate_->Free(p);
    return;
  }
  --liveCount_;
  HeapFree(TargetHeap(), HEAP_GENERATE_EXCEPTIONS, p);
}

SIZE_T MemoryArena::Size(void* p) {
  // The private heap is asked first, then the delegate; each constructor sets at most one of them,
  // so the order only matters for the module-heap fallback.
  if (heap_ != nullptr) return HeapSize(heap_, 0, p);
  if (delegate_ != nullptr) return delegate_->GetBlockSize(p);
  return HeapSize(ModuleHeap, 0, p);
}

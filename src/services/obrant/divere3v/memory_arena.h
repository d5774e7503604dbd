// A small allocation handle embedded in the objects that own bulk arrays. It
// sends each call to a JMemAllocator (through IMemAllocator), to a private
// heap of its own, or to the module heap. One arena is used by one thread at
// a time; the heaps raise STATUS_NO_MEMORY rather than return NULL.
#pragma once

#include "platform/memory.h"
#include "services/obrant/divere3v/imem_allocator.h"

class MemoryArena {
 public:
  // delegate may be NULL (the module heap serves); the arena holds no
  // reference on it.
  explicit MemoryArena(IMemAllocator* delegate);
  // A private heap; initialSize 0 means 32,768 bytes, maximumSize 0 growable.
  MemoryArena(DWORD initialSize, DWORD maximumSize);
  // A private heap goes at once with every block in it.
  ~MemoryArena();
  MemoryArena(const MemoryArena&) = delete;
  MemoryArena& operator=(const MemoryArena&) = delete;

  // A delegate takes 32-bit sizes: a larger size is refused with NULL.
  void* Alloc(SIZE_T size);
  void* Realloc(void* p, SIZE_T size);
  void Free(void* p);
  SIZE_T Size(void* p);

  ULONG liveCount() const { return liveCount_; }
  IMemAllocator* delegate() const { return delegate_; }
  HANDLE heap() const { return heap_; }

 private:
  HANDLE TargetHeap() const;

  ULONG liveCount_;  // allocations served by the arena itself, not by a delegate
  IMemAllocator* delegate_;
  HANDLE heap_;
};

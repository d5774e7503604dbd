// A heap over reserved address space: it reserves in granules of at least
// 64 KB, commits in 16 KB steps and hands the committed memory to a block
// domain. Memory goes back only with the heap; there is no Free. No locks.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/divere3v/blk_domain.h"

// At the start of every reservation of a heap, newest first.
struct VirtualHeapChunk {
  DWORD reserved;   // bytes reserved, including extensions in place
  DWORD committed;  // bytes committed from the start
  VirtualHeapChunk* next;
};

class JVirtualHeap {
 public:
  // The granule is rounded up to a multiple of 64 KB.
  explicit JVirtualHeap(SIZE_T granule);
  ~JVirtualHeap();
  JVirtualHeap(const JVirtualHeap&) = delete;
  JVirtualHeap& operator=(const JVirtualHeap&) = delete;

  // Both make this heap the one the grow callback works on. NULL when the
  // memory cannot be had or the size does not fit the domain's 32-bit fields.
  void* Alloc(SIZE_T size);
  void* Realloc(void* p, SIZE_T size);
  // Adds at least bytes to the domain: by committing more of the newest
  // chunk, by extending its reservation in place, or by a new chunk. FALSE
  // when the system refuses or the domain cannot take the memory.
  BOOL Grow(SIZE_T bytes);

  BlkDomain* domain() const { return domain_; }
  VirtualHeapChunk* chunks() const { return chunks_; }
  DWORD granule() const { return granule_; }

 private:
  bool CreateDomain(SIZE_T size);
  VirtualHeapChunk* NewChunk(SIZE_T bytes, DWORD* commit);

  BlkDomain* domain_;
  VirtualHeapChunk* chunks_;
  DWORD granule_;
};

// Grows the heap that made the last Alloc or Realloc call: 1 when
// JVirtualHeap::Grow(bytes) succeeded, else 0. The flag is not used.
int JVirtualHeapGrowCallback(BlkDomain* domain, SIZE_T bytes, int flag);

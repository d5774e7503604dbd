// One large section of a JMemAllocator: a view of a memory-mapped,
// delete-on-close temporary file, or one block of the module heap. Blocks are
// carved from the section's tail by a bump pointer. Every operation runs under
// the owning allocator's lock.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/divere3v/block_header.h"
#include "services/obrant/divere3v/free_block_list.h"

// While this much is left after the last block, the section keeps a tail.
constexpr ULONG kSmallestSectionTail = 48;
// A section that must hold a request of a bytes needs a + this: the block's
// header, the tail's or sentinel's header and the last 8 bytes.
constexpr ULONG kSectionOverhead = 24;

struct MemorySection {
  void* base;         // NULL while the section has no memory
  BlockHeader* bump;  // where the next bump allocation writes its header
  ULONG size;
  HANDLE file;     // NULL for a heap block
  HANDLE mapping;  // NULL for a heap block; alone decides how memory goes back
  MemorySection* next;

  // size > 0 gives the section its memory; need is the aligned size of the
  // request that it must hold. size 0 reformats the section as empty.
  HRESULT CreateSection(ULONG size, ULONG need, const char* fileName);
  // Gives the section, which has no memory yet, the memory of a mapped
  // section of size bytes that was given back earlier (kept_sections.h), as
  // a new mapped section of that size would be. FALSE when none is kept.
  BOOL CreateFromKept(ULONG size);
  // Gives the memory back; the record itself is deleted by its owner.
  void ReleaseSection();
  void* AllocFromSection(ULONG size);
  // Grows the block at payload, which lies just before the tail, in place.
  void* GrowInSection(void* payload, ULONG size);
  BOOL SectionContains(const void* p) const;
  // True when it merged, emptied or closed anything.
  bool CoalesceSection(FreeBlockList* list);
  LONG ValidateSection() const;
  // No block: the tail spans the section, followed by the end sentinel.
  BOOL IsEmptySection() const;

 private:
  // The new memory at base counted as a section of size bytes.
  void Enter(ULONG size);
  void Reformat();
  char* End() const { return static_cast<char*>(base) + size; }
  ULONG Room() const;
};

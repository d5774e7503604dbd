// The size-ordered list of an allocator's free blocks, largest first. Runs
// under the owning allocator's lock.
#pragma once

#include "services/obrant/block_header.h"

class FreeBlockList {
 public:
  struct Entry {
    Entry* next;
    Entry* previous;
    ULONG size;  // equals the header's size except while a merge is under way
    BlockHeader* header;
  };

  FreeBlockList();
  ~FreeBlockList();
  FreeBlockList(const FreeBlockList&) = delete;
  FreeBlockList& operator=(const FreeBlockList&) = delete;

  // Before the first entry whose size <= size, so the newest of equal sizes
  // comes first. FALSE when no node can be allocated.
  BOOL Insert(ULONG size, BlockHeader* header);
  // At the tail; the list is then marked unsorted.
  BOOL Append(ULONG size, BlockHeader* header);
  void Remove(BlockHeader* header);
  // Size 0: the largest entry's size. Otherwise the size of the last entry of
  // the leading run of entries that hold size bytes; 0 when there is none.
  ULONG FitSize(ULONG size) const;
  // Hands out the block FitSize would report, split when the rest is worth
  // keeping; NULL when none fits.
  void* TakeBlock(ULONG size);
  void Sort();
  void PurgeInvalid();
  void Coalesce();
  LONG Validate() const;
  // Drops every entry and frees the node blocks.
  void Clear();

  const Entry* head() const { return head_; }
  ULONG count() const { return count_; }
  BOOL sorted() const { return sorted_; }

 private:
  static constexpr int kNodesPerBlock = 64;
  struct NodeBlock {
    NodeBlock* next;
    Entry nodes[kNodesPerBlock];
  };

  Entry* NewEntry(ULONG size, BlockHeader* header);
  void LinkBefore(Entry* entry, Entry* before);
  void Unlink(Entry* entry);
  void Drop(Entry* entry);
  Entry* FitEntry(ULONG size) const;

  Entry* head_;
  Entry* tail_;
  ULONG count_;
  BOOL sorted_;
  Entry* spare_;
  NodeBlock* blocks_;
};

// The size-ordered list of an allocator's free blocks, largest first. Runs
// under the owning allocator's lock.
//
// Beside the links, the entries form a treap in list order whose nodes know
// the smallest size below them, so that the first entry smaller than a size
// (where an insert goes, and where the run of fitting entries ends) is found
// in logarithmic time even while the list is unsorted; a hash of the block
// headers finds the entry that Remove drops.
#pragma once

#include "services/obrant/divere3v/block_header.h"

class FreeBlockList {
 public:
  struct Entry {
    Entry* next;
    Entry* previous;
    ULONG size;  // equals the header's size except while a merge is under way
    BlockHeader* header;
    Entry* left;
    Entry* right;
    Entry* parent;
    ULONG priority;
    ULONG least;  // the smallest size of this entry's subtree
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
  // True when it merged, re-sized or sorted anything.
  bool Coalesce();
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
  // The first entry in list order whose size is below limit.
  Entry* FirstBelow(ULONGLONG limit) const;
  void Rotate(Entry* entry);
  void Attach(Entry* entry, Entry* before);
  void Detach(Entry* entry);
  // Builds the treap again from the list order and the entries' sizes.
  void RebuildIndex();
  BOOL ReserveSlot();
  void HashInsert(Entry* entry);
  void HashErase(Entry* entry);
  UINT_PTR HomeSlot(const BlockHeader* header) const;

  Entry* head_;
  Entry* tail_;
  ULONG count_;
  BOOL sorted_;
  Entry* spare_;
  NodeBlock* blocks_;
  Entry* root_;
  ULONG random_;
  Entry** slots_;  // open addressing by header, linear probing
  ULONG slotBits_;
};

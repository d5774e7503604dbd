/*
 * Keeps free blocks as entries in a doubly linked list, largest first, with nodes carved 64 at a
 * time from NodeBlocks and recycled through the spare_ list. Insert keeps the order. Append and
 * the remainder of a split in TakeBlock go to the tail and clear sorted_, and Sort restores the
 * order. Coalesce merges each free block with the free headers that follow it, drops the entries
 * of absorbed blocks and re-sorts.
 */
#include "services/obrant/free_block_list.h"

#include <new>

#include "services/obrant/allocator_settings.h"

namespace {

// A free block is split only when it is larger than this and the rest is
// more than a quarter of the request: small leftovers are handed out whole.
constexpr ULONG kSmallestSplitBlock = 1024;
// Entries larger than this are taken for corruption and dropped by a purge.
constexpr ULONG kLargestListedBlock = 100000000;

// kBlockAbsorbed, which Coalesce writes on merged headers, is not among these tags, so
// PurgeInvalid drops every entry that points at an absorbed header.
bool IsKnownTag(ULONG tag) {
  return tag == kBlockAllocated || tag == kBlockFree || tag == kBlockTail || tag == kBlockEnd;
}

}  // namespace

FreeBlockList::FreeBlockList()
    : head_(nullptr), tail_(nullptr), count_(0), sorted_(TRUE), spare_(nullptr), blocks_(nullptr) {}

FreeBlockList::~FreeBlockList() { Clear(); }

// Deleting the node blocks frees every node at once, spare ones included, so head_, tail_ and
// spare_ must be reset or they would point into freed memory.
void FreeBlockList::Clear() {
  while (blocks_ != nullptr) {
    NodeBlock* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
  head_ = tail_ = spare_ = nullptr;
  count_ = 0;
}

FreeBlockList::Entry* FreeBlockList::NewEntry(ULONG size, BlockHeader* header) {
  // With no spare node left, a fresh block of 64 nodes is allocated and all of its nodes are
  // threaded onto spare_; the block stays on blocks_ until Clear.
  if (spare_ == nullptr) {
    NodeBlock* block = new (std::nothrow) NodeBlock;
    if (block == nullptr) return nullptr;
    block->next = blocks_;
    blocks_ = block;
    for (Entry& node : block->nodes) {
      node.next = spare_;
      spare_ = &node;
    }
  }
  Entry* entry = spare_;
  spare_ = entry->next;
  entry->size = size;
  entry->header = header;
  return entry;
}

void FreeBlockList::LinkBefore(Entry* entry, Entry* before) {
  entry->next = before;
  // With before NULL the entry goes after tail_, at the end of the list; this is how Append and a
  // split remainder reach the tail.
  entry->previous = before != nullptr ? before->previous : tail_;
  if (entry->previous != nullptr)
    entry->previous->next = entry;
  else
    head_ = entry;
  if (before != nullptr)
    before->previous = entry;
  else
    tail_ = entry;
  ++count_;
}

void FreeBlockList::Unlink(Entry* entry) {
  if (entry->previous != nullptr)
    entry->previous->next = entry->next;
  else
    head_ = entry->next;
  if (entry->next != nullptr)
    entry->next->previous = entry->previous;
  else
    tail_ = entry->previous;
  --count_;
}

// Only the node goes back to spare_; the block header it named is left untouched.
void FreeBlockList::Drop(Entry* entry) {
  Unlink(entry);
  entry->next = spare_;
  spare_ = entry;
}

BOOL FreeBlockList::Insert(ULONG size, BlockHeader* header) {
  Entry* entry = NewEntry(size, header);
  if (entry == nullptr) return FALSE;
  Entry* before = head_;
  while (before != nullptr && before->size > size) before = before->next;
  LinkBefore(entry, before);
  return TRUE;
}

BOOL FreeBlockList::Append(ULONG size, BlockHeader* header) {
  Entry* entry = NewEntry(size, header);
  if (entry == nullptr) return FALSE;
  LinkBefore(entry, nullptr);
  sorted_ = FALSE;
  return TRUE;
}

// A linear search by header; nothing happens when no entry names it.
void FreeBlockList::Remove(BlockHeader* header) {
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
    if (entry->header == header) {
      Drop(entry);
      return;
    }
  }
}

FreeBlockList::Entry* FreeBlockList::FitEntry(ULONG size) const {
  // Size 0 asks for any block, so the head is returned, which is the largest one when the list is
  // sorted.
  if (size == 0) return head_;
  Entry* fit = nullptr;
  // The walk goes on while entries still hold size bytes and keeps the last one, which on a sorted
  // list is the smallest block that fits: for 900, 500, 120 and a request of 200 it gives 500.
  for (Entry* entry = head_; entry != nullptr && entry->size >= size; entry = entry->next) fit = entry;
  return fit;
}

ULONG FreeBlockList::FitSize(ULONG size) const {
  const Entry* fit = FitEntry(size);
  return fit != nullptr ? fit->size : 0;
}

void* FreeBlockList::TakeBlock(ULONG size) {
  Entry* entry = FitEntry(size);
  if (entry == nullptr) return nullptr;
  // a is the request as RoundUpTo8 gives it; the split and the header size use a, not size.
  ULONG a = RoundUpTo8(size);
  BlockHeader* header = entry->header;
  ULONG whole = entry->size;
  header->tag = kBlockAllocated;
  Unlink(entry);
  // Example: a 2000-byte block and a of 1000 leave 1000 > 250, so the block is split; an 800-byte
  // block is never split, since it is not above kSmallestSplitBlock.
  if (whole > kSmallestSplitBlock && whole - a > a / 4) {
    header->size = a;
    // The remainder's header sits right after the a payload bytes, and that header's own size
    // comes out of the remainder.
    BlockHeader* rest = reinterpret_cast<BlockHeader*>(static_cast<char*>(PayloadOf(header)) + a);
    rest->size = whole - a - ULONG(sizeof(BlockHeader));
    rest->tag = kBlockFree;
    // The entry's node carries the remainder to the tail of the list.
    entry->size = rest->size;
    entry->header = rest;
    LinkBefore(entry, nullptr);
    sorted_ = FALSE;
  } else {
    // Without a split the whole block goes out with its full size still in the header, and the
    // node returns to spare_.
    entry->next = spare_;
    spare_ = entry;
  }
  return PayloadOf(header);
}

void FreeBlockList::Sort() {
  if (sorted_) return;
  // A stable merge sort, largest first: entries of equal size keep their order.
  Entry* list = head_;
  // Bottom-up merge: each pass merges neighbouring runs of width entries, and width doubles until
  // a pass needs no more than one merge.
  for (ULONG width = 1;; width *= 2) {
    Entry* merged = nullptr;
    Entry** end = &merged;
    ULONG merges = 0;
    Entry* rest = list;
    while (rest != nullptr) {
      ++merges;
      Entry* left = rest;
      Entry* right = left;
      ULONG leftCount = 0;
      while (leftCount < width && right != nullptr) {
        right = right->next;
        ++leftCount;
      }
      ULONG rightCount = width;
      while (leftCount > 0 || (rightCount > 0 && right != nullptr)) {
        Entry* next;
        // Right wins only when it is strictly larger, so on a tie the left entry goes first; this
        // is what keeps the sort stable.
        if (leftCount == 0 || (rightCount > 0 && right != nullptr && right->size > left->size)) {
          next = right;
          right = right->next;
          --rightCount;
        } else {
          next = left;
          left = left->next;
          --leftCount;
        }
        *end = next;
        end = &next->next;
      }
      rest = right;
    }
    *end = nullptr;
    list = merged;
    if (merges <= 1) break;
  }
  head_ = list;
  // The merge set only the next links, so the previous links and tail_ are rebuilt in one forward
  // walk.
  tail_ = nullptr;
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
    entry->previous = tail_;
    tail_ = entry;
  }
  sorted_ = TRUE;
}

void FreeBlockList::PurgeInvalid() {
  Entry* entry = head_;
  while (entry != nullptr) {
    // next is read before Drop, because Drop reuses the entry's next field for the spare list.
    Entry* next = entry->next;
    if (!IsKnownTag(entry->header->tag) || entry->size > kLargestListedBlock) Drop(entry);
    entry = next;
  }
}

void FreeBlockList::Coalesce() {
  bool absorbed = false;
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
    BlockHeader* header = entry->header;
    if (header->tag != kBlockFree) continue;
    // After each merge the header's size has grown, so NextHeader is asked again and absorbs the
    // following block for as long as it is free.
    for (BlockHeader* next = NextHeader(header); next->tag == kBlockFree; next = NextHeader(header)) {
      next->tag = kBlockAbsorbed;
      header->size += next->size + ULONG(sizeof(BlockHeader));
      absorbed = true;
    }
    // Brings the entry's size back in line with its header after the merges.
    entry->size = header->size;
  }
  if (absorbed) PurgeInvalid();
  Sort();
  if (TheAllocatorSettings.memoryAllocatorDebugLevel) Validate();
}

LONG FreeBlockList::Validate() const {
  LONG status = 0;
  for (const Entry* entry = head_; entry != nullptr; entry = entry->next) {
    if (entry->size != entry->header->size) return kBlockStatusSizeMismatch;
    // The order check applies only while the list claims to be sorted.
    if (sorted_ && entry->next != nullptr && entry->next->size > entry->size) return kFreeListStatusUnsorted;
    // status holds the latest CheckBlockHeader result; the first negative one ends the walk.
    status = CheckBlockHeader(entry->header, entry->size);
    if (status < 0) return status;
  }
  return status;
}

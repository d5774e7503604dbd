#include "services/obrant/divere3v/free_block_list.h"

#include <new>

#include "services/obrant/divere3v/allocator_settings.h"

namespace {

// A free block is split only when it is larger than this and the rest is
// more than a quarter of the request: small leftovers are handed out whole.
constexpr ULONG kSmallestSplitBlock = 1024;
// Entries larger than this are taken for corruption and dropped by a purge.
constexpr ULONG kLargestListedBlock = 100000000;
// The header hash starts at 64 slots and doubles.
constexpr ULONG kFirstSlotBits = 6;
constexpr ULONG kFirstPriority = 2463534242u;

bool IsKnownTag(ULONG tag) {
  return tag == kBlockAllocated || tag == kBlockFree || tag == kBlockTail || tag == kBlockEnd;
}

}  // namespace

FreeBlockList::FreeBlockList()
    : head_(nullptr),
      tail_(nullptr),
      count_(0),
      sorted_(TRUE),
      spare_(nullptr),
      blocks_(nullptr),
      root_(nullptr),
      random_(kFirstPriority),
      slots_(nullptr),
      slotBits_(0) {}

FreeBlockList::~FreeBlockList() { Clear(); }

void FreeBlockList::Clear() {
  while (blocks_ != nullptr) {
    NodeBlock* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
  delete[] slots_;
  slots_ = nullptr;
  slotBits_ = 0;
  head_ = tail_ = spare_ = root_ = nullptr;
  count_ = 0;
}

UINT_PTR FreeBlockList::HomeSlot(const BlockHeader* header) const {
  // Headers are 8-byte aligned: the low bits carry nothing.
  return UINT_PTR((ULONGLONG(reinterpret_cast<UINT_PTR>(header) >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - slotBits_));
}

BOOL FreeBlockList::ReserveSlot() {
  // At most half the slots are taken, so probes stay short.
  if (slots_ != nullptr && (ULONGLONG(count_) + 1) * 2 <= (ULONGLONG(1) << slotBits_)) return TRUE;
  ULONG bits = slotBits_ == 0 ? kFirstSlotBits : slotBits_ + 1;
  Entry** slots = new (std::nothrow) Entry*[size_t(1) << bits]();
  if (slots == nullptr) return FALSE;
  delete[] slots_;
  slots_ = slots;
  slotBits_ = bits;
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) HashInsert(entry);
  return TRUE;
}

void FreeBlockList::HashInsert(Entry* entry) {
  const UINT_PTR mask = (UINT_PTR(1) << slotBits_) - 1;
  UINT_PTR i = HomeSlot(entry->header);
  while (slots_[i] != nullptr) i = (i + 1) & mask;
  slots_[i] = entry;
}

void FreeBlockList::HashErase(Entry* entry) {
  const UINT_PTR mask = (UINT_PTR(1) << slotBits_) - 1;
  UINT_PTR i = HomeSlot(entry->header);
  while (slots_[i] != entry) i = (i + 1) & mask;
  slots_[i] = nullptr;
  // Entries further along the probe run move back into the gap when their
  // home slot does not lie between the gap and where they stand.
  for (UINT_PTR j = (i + 1) & mask; slots_[j] != nullptr; j = (j + 1) & mask) {
    UINT_PTR home = HomeSlot(slots_[j]->header);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      slots_[j] = nullptr;
      i = j;
    }
  }
}

FreeBlockList::Entry* FreeBlockList::NewEntry(ULONG size, BlockHeader* header) {
  if (!ReserveSlot()) return nullptr;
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
  // xorshift: treap priorities need only be spread, not unpredictable.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  entry->priority = random_;
  return entry;
}

namespace {

ULONG LeastOf(const FreeBlockList::Entry* entry) {
  ULONG least = entry->size;
  if (entry->left != nullptr && entry->left->least < least) least = entry->left->least;
  if (entry->right != nullptr && entry->right->least < least) least = entry->right->least;
  return least;
}

}  // namespace

void FreeBlockList::Rotate(Entry* entry) {
  Entry* parent = entry->parent;
  Entry* grand = parent->parent;
  if (parent->left == entry) {
    parent->left = entry->right;
    if (entry->right != nullptr) entry->right->parent = parent;
    entry->right = parent;
  } else {
    parent->right = entry->left;
    if (entry->left != nullptr) entry->left->parent = parent;
    entry->left = parent;
  }
  parent->parent = entry;
  entry->parent = grand;
  if (grand == nullptr)
    root_ = entry;
  else if (grand->left == parent)
    grand->left = entry;
  else
    grand->right = entry;
  // The subtree holds the same entries, so its least is the parent's was.
  entry->least = parent->least;
  parent->least = LeastOf(parent);
}

void FreeBlockList::Attach(Entry* entry, Entry* before) {
  entry->left = entry->right = nullptr;
  entry->least = entry->size;
  // The new entry goes in as the leaf just before `before` in list order:
  // the left child of `before`, or else the right child of its list
  // predecessor, which ends before's left subtree.
  if (root_ == nullptr) {
    entry->parent = nullptr;
    root_ = entry;
  } else if (before != nullptr && before->left == nullptr) {
    entry->parent = before;
    before->left = entry;
  } else {
    entry->parent = entry->previous;
    entry->previous->right = entry;
  }
  for (Entry* up = entry->parent; up != nullptr && up->least > entry->size; up = up->parent) up->least = entry->size;
  while (entry->parent != nullptr && entry->parent->priority < entry->priority) Rotate(entry);
}

void FreeBlockList::Detach(Entry* entry) {
  // Rotated down to a leaf, then cut off; the leasts above are mended until
  // one does not change.
  while (entry->left != nullptr || entry->right != nullptr) {
    Entry* child = entry->left == nullptr                                 ? entry->right
                   : entry->right == nullptr                              ? entry->left
                   : entry->left->priority > entry->right->priority ? entry->left
                                                                          : entry->right;
    Rotate(child);
  }
  Entry* parent = entry->parent;
  if (parent == nullptr) {
    root_ = nullptr;
    return;
  }
  if (parent->left == entry)
    parent->left = nullptr;
  else
    parent->right = nullptr;
  for (Entry* up = parent; up != nullptr; up = up->parent) {
    ULONG least = LeastOf(up);
    if (least == up->least) break;
    up->least = least;
  }
}

void FreeBlockList::RebuildIndex() {
  // A Cartesian tree by priority over the list order. The right spine is
  // walked up by its parent links; an entry's subtree is complete when it
  // leaves the spine, which is when its least is taken.
  root_ = nullptr;
  Entry* last = nullptr;
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
    Entry* popped = nullptr;
    Entry* top = last;
    while (top != nullptr && top->priority < entry->priority) {
      top->least = LeastOf(top);
      popped = top;
      top = top->parent;
    }
    entry->left = popped;
    entry->right = nullptr;
    if (popped != nullptr) popped->parent = entry;
    entry->parent = top;
    if (top != nullptr)
      top->right = entry;
    else
      root_ = entry;
    last = entry;
  }
  for (; last != nullptr; last = last->parent) last->least = LeastOf(last);
}

FreeBlockList::Entry* FreeBlockList::FirstBelow(ULONGLONG limit) const {
  Entry* entry = root_;
  if (entry == nullptr || entry->least >= limit) return nullptr;
  for (;;) {
    if (entry->left != nullptr && entry->left->least < limit)
      entry = entry->left;
    else if (entry->size < limit)
      return entry;
    else
      entry = entry->right;
  }
}

void FreeBlockList::LinkBefore(Entry* entry, Entry* before) {
  entry->next = before;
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
  Attach(entry, before);
  HashInsert(entry);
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
  Detach(entry);
  HashErase(entry);
}

void FreeBlockList::Drop(Entry* entry) {
  Unlink(entry);
  entry->next = spare_;
  spare_ = entry;
}

BOOL FreeBlockList::Insert(ULONG size, BlockHeader* header) {
  Entry* entry = NewEntry(size, header);
  if (entry == nullptr) return FALSE;
  LinkBefore(entry, FirstBelow(ULONGLONG(size) + 1));
  return TRUE;
}

BOOL FreeBlockList::Append(ULONG size, BlockHeader* header) {
  Entry* entry = NewEntry(size, header);
  if (entry == nullptr) return FALSE;
  LinkBefore(entry, nullptr);
  sorted_ = FALSE;
  return TRUE;
}

void FreeBlockList::Remove(BlockHeader* header) {
  if (slots_ == nullptr) return;
  const UINT_PTR mask = (UINT_PTR(1) << slotBits_) - 1;
  Entry* found = nullptr;
  bool twice = false;
  for (UINT_PTR i = HomeSlot(header); slots_[i] != nullptr; i = (i + 1) & mask) {
    if (slots_[i]->header != header) continue;
    twice = found != nullptr;
    found = slots_[i];
  }
  // A block listed twice (a damaged list) loses the entry nearest the head.
  if (twice) {
    found = head_;
    while (found->header != header) found = found->next;
  }
  if (found != nullptr) Drop(found);
}

FreeBlockList::Entry* FreeBlockList::FitEntry(ULONG size) const {
  if (size == 0) return head_;
  // The fit is the last entry of the leading run that holds size bytes.
  Entry* below = FirstBelow(size);
  return below != nullptr ? below->previous : tail_;
}

ULONG FreeBlockList::FitSize(ULONG size) const {
  const Entry* fit = FitEntry(size);
  return fit != nullptr ? fit->size : 0;
}

void* FreeBlockList::TakeBlock(ULONG size) {
  Entry* entry = FitEntry(size);
  if (entry == nullptr) return nullptr;
  ULONG a = RoundUpTo8(size);
  BlockHeader* header = entry->header;
  ULONG whole = entry->size;
  header->tag = kBlockAllocated;
  Unlink(entry);
  if (whole > kSmallestSplitBlock && whole - a > a / 4) {
    header->size = a;
    BlockHeader* rest = reinterpret_cast<BlockHeader*>(static_cast<char*>(PayloadOf(header)) + a);
    rest->size = whole - a - ULONG(sizeof(BlockHeader));
    rest->tag = kBlockFree;
    // The entry's node carries the remainder to the tail of the list.
    entry->size = rest->size;
    entry->header = rest;
    LinkBefore(entry, nullptr);
    sorted_ = FALSE;
  } else {
    entry->next = spare_;
    spare_ = entry;
  }
  return PayloadOf(header);
}

void FreeBlockList::Sort() {
  if (sorted_) return;
  // A stable merge sort, largest first: entries of equal size keep their order.
  Entry* list = head_;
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
  tail_ = nullptr;
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
    entry->previous = tail_;
    tail_ = entry;
  }
  RebuildIndex();
  sorted_ = TRUE;
}

void FreeBlockList::PurgeInvalid() {
  Entry* entry = head_;
  while (entry != nullptr) {
    Entry* next = entry->next;
    if (!IsKnownTag(entry->header->tag) || entry->size > kLargestListedBlock) Drop(entry);
    entry = next;
  }
}

bool FreeBlockList::Coalesce() {
  bool absorbed = false;
  bool resized = false;
  const bool unsorted = !sorted_;
  for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
    BlockHeader* header = entry->header;
    if (header->tag != kBlockFree) continue;
    for (BlockHeader* next = NextHeader(header); next->tag == kBlockFree; next = NextHeader(header)) {
      next->tag = kBlockAbsorbed;
      header->size += next->size + ULONG(sizeof(BlockHeader));
      absorbed = true;
    }
    resized = resized || entry->size != header->size;
    entry->size = header->size;
  }
  RebuildIndex();
  if (absorbed) PurgeInvalid();
  Sort();
  if (TheAllocatorSettings.memoryAllocatorDebugLevel) Validate();
  return absorbed || resized || unsorted;
}

LONG FreeBlockList::Validate() const {
  LONG status = 0;
  for (const Entry* entry = head_; entry != nullptr; entry = entry->next) {
    if (entry->size != entry->header->size) return kBlockStatusSizeMismatch;
    if (sorted_ && entry->next != nullptr && entry->next->size > entry->size) return kFreeListStatusUnsorted;
    status = CheckBlockHeader(entry->header, entry->size);
    if (status < 0) return status;
  }
  return status;
}

/*
 * Each bucket heads a singly linked chain of Assoc entries, and the entries come from blocks that
 * are chained through Block::previous and handed out through the free list. The table is allocated
 * at the first insertion, not at construction. NewAssoc and FreeAssoc keep count_, and FreeAssoc
 * calls RemoveAll at the last removal, so an empty map holds no memory.
 */
#include "services/obrant/pointer_map.h"

#include <new>

// A block size of 0 becomes 1, so NewAssoc always has an entry to hand out.
PointerMap::PointerMap(ULONG assocBlockSize, bool grows)
    : buckets_(nullptr),
      bucketCount_(kDefaultBucketCount),
      count_(0),
      freeAssocs_(nullptr),
      blocks_(nullptr),
      assocBlockSize_(assocBlockSize != 0 ? assocBlockSize : 1),
      grows_(grows) {}

PointerMap::~PointerMap() { RemoveAll(); }

BOOL PointerMap::InitHashTable(ULONG buckets, BOOL allocate) {
  if (buckets == 0) return FALSE;
  Assoc** table = nullptr;
  if (allocate) {
    table = new (std::nothrow) Assoc*[buckets]();
    if (table == nullptr) return FALSE;
  }
  delete[] buckets_;
  buckets_ = table;
  bucketCount_ = buckets;
  return TRUE;
}

void** PointerMap::operator[](void* key) {
  ULONG bucket;
  if (Assoc* assoc = GetAssocAt(key, bucket)) return &assoc->value;
  // InitHashTable keeps bucketCount_, so the bucket that GetAssocAt computed still indexes the new
  // table.
  if (buckets_ == nullptr && !InitHashTable(bucketCount_, TRUE)) return nullptr;
  Assoc* assoc = NewAssoc();
  if (assoc == nullptr) {
    // A table that holds nothing goes, as it does after the last removal.
    if (count_ == 0) RemoveAll();
    return nullptr;
  }
  assoc->key = key;
  assoc->next = buckets_[bucket];
  buckets_[bucket] = assoc;
  // count_ already includes the new entry. With 17 buckets, the 34th insertion grows the table to
  // 35 buckets.
  if (grows_ && count_ / 2 >= bucketCount_) Grow();
  return &assoc->value;
}

void PointerMap::Grow() {
  // Past this, bucketCount_ * 2 + 1 would overflow a ULONG.
  if (bucketCount_ > 0x7FFFFFFFu) return;
  const ULONG count = bucketCount_ * 2 + 1;
  Assoc** table = new (std::nothrow) Assoc*[count]();
  if (table == nullptr) return;
  for (ULONG i = 0; i < bucketCount_; ++i) {
    while (Assoc* assoc = buckets_[i]) {
      buckets_[i] = assoc->next;
      // Entries are moved, not copied, and rehashed against the new count; popping from the old
      // head and pushing onto the new one reverses their order within a bucket.
      Assoc*& head = table[HashPointerKey(assoc->key) % count];
      assoc->next = head;
      head = assoc;
    }
  }
  delete[] buckets_;
  buckets_ = table;
  bucketCount_ = count;
}

BOOL PointerMap::RemoveKey(void* key) {
  if (buckets_ == nullptr) return FALSE;
  for (Assoc** link = &buckets_[HashPointerKey(key) % bucketCount_]; *link != nullptr; link = &(*link)->next) {
    if ((*link)->key == key) {
      Assoc* assoc = *link;
      *link = assoc->next;
      FreeAssoc(assoc);
      return TRUE;
    }
  }
  return FALSE;
}

PointerMap::Assoc* PointerMap::GetAssocAt(void* key, ULONG& bucket) const {
  // The bucket is set before the table check, so that operator[] can insert even when no table
  // exists yet.
  bucket = HashPointerKey(key) % bucketCount_;
  if (buckets_ == nullptr) return nullptr;
  for (Assoc* assoc = buckets_[bucket]; assoc != nullptr; assoc = assoc->next)
    if (assoc->key == key) return assoc;
  return nullptr;
}

PointerMap::Assoc* PointerMap::FirstAssocFrom(ULONG bucket) const {
  if (buckets_ == nullptr) return nullptr;
  for (; bucket < bucketCount_; ++bucket)
    if (buckets_[bucket] != nullptr) return buckets_[bucket];
  return nullptr;
}

PointerMap::Assoc* PointerMap::GetFirstAssoc() const { return FirstAssocFrom(0); }

PointerMap::Assoc* PointerMap::GetNextAssoc(const Assoc* assoc) const {
  if (assoc->next != nullptr) return assoc->next;
  // The walk resumes at the bucket after the entry's own, found again from its key, so the bucket
  // count must not change during a walk.
  return FirstAssocFrom(HashPointerKey(assoc->key) % bucketCount_ + 1);
}

void PointerMap::RemoveAll() {
  delete[] buckets_;
  buckets_ = nullptr;
  while (blocks_ != nullptr) {
    Block* previous = blocks_->previous;
    ::operator delete(blocks_);
    blocks_ = previous;
  }
  freeAssocs_ = nullptr;
  count_ = 0;
}

PointerMap::Assoc* PointerMap::NewAssoc() {
  if (freeAssocs_ == nullptr) {
    static_assert(sizeof(Block) % alignof(Assoc) == 0, "entries follow the block link");
    void* memory = ::operator new(sizeof(Block) + size_t(assocBlockSize_) * sizeof(Assoc), std::nothrow);
    if (memory == nullptr) return nullptr;
    Block* block = static_cast<Block*>(memory);
    block->previous = blocks_;
    blocks_ = block;
    // Chained from the top, so that the lowest address is handed out first.
    Assoc* entries = reinterpret_cast<Assoc*>(block + 1);
    // With three entries, 2, 1 and 0 are pushed in turn, which leaves entries[0] at the head of
    // the free list.
    for (ULONG i = assocBlockSize_; i-- > 0;) {
      entries[i].next = freeAssocs_;
      freeAssocs_ = &entries[i];
    }
  }
  Assoc* assoc = freeAssocs_;
  freeAssocs_ = assoc->next;
  ++count_;
  assoc->next = nullptr;
  assoc->key = nullptr;
  assoc->value = nullptr;
  return assoc;
}

void PointerMap::FreeAssoc(Assoc* assoc) {
  assoc->next = freeAssocs_;
  freeAssocs_ = assoc;
  // The freed entry stays on the free list only until RemoveAll clears that list along with its
  // blocks.
  if (--count_ == 0) RemoveAll();
}

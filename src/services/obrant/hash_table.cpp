/*
 * Implements the chained hash table declared in the header as free functions over one calloc'd
 * header, with the chain heads laid out right after it. Insert, find and walk all go through
 * BucketOf and FindInChain or StartAtBucket, and each leaves walkBucket and walkSlot pointing at
 * the slot that leads to the current record. HashRemoveCurrent unlinks through that slot, so it
 * needs a current record set by one of those calls. Links and pooled records are handed out from
 * free chains that AddFreeBlock refills, and only HashDestroy returns their blocks to the heap.
 */
#include "services/obrant/hash_table.h"

#include <cstdint>
#include <cstring>

#include "services/obrant/divere3v/c_heap.h"

namespace {

constexpr ULONG kBlockArrayStep = 5;

// The chain heads start right after the header; HashCreate's static_assert keeps that address
// aligned for pointers.
HashLink** Buckets(HashTable* table) { return reinterpret_cast<HashLink**>(table + 1); }

bool HasFlag(const HashTable* table, WORD flag) { return (table->flags & flag) != 0; }

// For example, 0x02 loses nothing and gains kHashMallocRecords (0x12). Since kHashNotOwned is
// absent, it then gains kHashFreeRecords as well, giving 0x52.
WORD NormalizeFlags(WORD flags) {
  if (flags & kHashStorePointers) {
    flags &= ~kHashMallocRecords;
    if (!(flags & kHashFreeRecords)) flags |= kHashNotOwned;
  } else {
    flags &= ~kHashFreeRecords;
    if (flags & kHashVariableSize) flags |= kHashMallocRecords;
  }
  if ((flags & kHashFreeRecords) && (flags & kHashNotOwned)) flags &= ~(kHashFreeRecords | kHashNotOwned);
  if ((flags & kHashMallocRecords) && !(flags & kHashNotOwned)) flags |= kHashFreeRecords;
  return flags;
}

bool CopiesIntoPool(const HashTable* table) { return !HasFlag(table, kHashStorePointers | kHashMallocRecords); }

// A pooled record slot: the record size rounded up so that every slot is
// pointer-aligned and can carry the free-chain pointer.
size_t PooledRecordSize(const HashTable* table) {
  size_t size = size_t(table->recordSize);
  if (size < sizeof(void*)) size = sizeof(void*);
  // On a 64-bit build, a record size of 3 becomes 8 and a size of 12 becomes (12 + 7) / 8 * 8 =
  // 16.
  return (size + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
}

bool AddBlock(HashBlockArray* blocks, void* block) {
  const ULONG index = blocks->count;
  if (index >= blocks->capacity) {
    // This rounds up to the next multiple of step above index; with step 5, index 5 gives 10 and
    // index 7 gives 10. If the sum wraps, the result is not above index and the add fails.
    const ULONG capacity = (index + blocks->step) / blocks->step * blocks->step;
    if (capacity <= index) return false;
    void** data = static_cast<void**>(CHeapRealloc(blocks->data, size_t(capacity) * sizeof(void*)));
    if (data == nullptr) return false;
    blocks->data = data;
    blocks->capacity = capacity;
  }
  blocks->data[index] = block;
  blocks->count = index + 1;
  return true;
}

// A block of bucketCount elements of elementSize bytes, recorded and chained
// onto *freeList in address order; each element's first word is its link.
bool AddFreeBlock(HashTable* table, size_t elementSize, void** freeList) {
  // This keeps the block size from wrapping size_t.
  if (table->bucketCount > SIZE_MAX / elementSize) return false;
  unsigned char* block = static_cast<unsigned char*>(CHeapAlloc(size_t(table->bucketCount) * elementSize));
  if (block == nullptr) return false;
  if (!AddBlock(&table->blocks, block)) {
    CHeapFree(block);
    return false;
  }
  // Walking backwards leaves the chain in address order from the block's start. The last element
  // takes the old free list, so earlier free entries stay reachable after the new block.
  for (ULONG i = table->bucketCount; i-- > 0;) {
    void* element = block + size_t(i) * elementSize;
    std::memcpy(element, freeList, sizeof(void*));
    *freeList = element;
  }
  return true;
}

// This works for links because next is HashLink's first field, which is the word AddFreeBlock
// writes the chain into.
HashLink* TakeLink(HashTable* table) {
  if (table->freeLinks == nullptr &&
      !AddFreeBlock(table, sizeof(HashLink), reinterpret_cast<void**>(&table->freeLinks)))
    return nullptr;
  HashLink* link = table->freeLinks;
  table->freeLinks = link->next;
  return link;
}

void ReturnLink(HashTable* table, HashLink* link) {
  link->next = table->freeLinks;
  table->freeLinks = link;
}

void* TakePooledRecord(HashTable* table) {
  if (table->freeRecords == nullptr && !AddFreeBlock(table, PooledRecordSize(table), &table->freeRecords))
    return nullptr;
  void* record = table->freeRecords;
  // A free record's first word holds the next free record, so this pops the head of the free
  // chain.
  std::memcpy(&table->freeRecords, record, sizeof(void*));
  return record;
}

void ReturnPooledRecord(HashTable* table, void* record) {
  std::memcpy(record, &table->freeRecords, sizeof(void*));
  table->freeRecords = record;
}

const void* KeyOf(const HashTable* table, const void* record) {
  const unsigned char* field = static_cast<const unsigned char*>(record) + table->keyOffset;
  if (!HasFlag(table, kHashIndirectKey)) return field;
  const void* key;
  // memcpy reads the stored pointer even when keyOffset leaves it unaligned.
  std::memcpy(&key, field, sizeof key);
  return key;
}

// The smallest record that holds the key field.
size_t KeyFieldEnd(const HashTable* table) {
  // A direct key needs at least one byte; an indirect key needs a whole pointer. For example,
  // offset 4 with an indirect key on a 64-bit build gives 12.
  return size_t(table->keyOffset) + (HasFlag(table, kHashIndirectKey) ? sizeof(void*) : 1);
}

ULONG BucketOf(const HashTable* table, const void* key) {
  // The modulo keeps any hash result inside the bucket array, as the HashFunction contract allows.
  return table->hash(key, table->bucketCount) % table->bucketCount;
}

// Searches bucket's chain; a match becomes the current record.
void* FindInChain(HashTable* table, ULONG bucket, const void* key) {
  for (HashLink** slot = &Buckets(table)[bucket]; *slot != nullptr; slot = &(*slot)->next) {
    if (table->equal(key, KeyOf(table, (*slot)->record)) == 0) {
      table->walkBucket = LONG(bucket);
      // The remembered slot is the head or next field that points at the match, so
      // HashRemoveCurrent can unlink it without finding its predecessor.
      table->walkSlot = slot;
      return (*slot)->record;
    }
  }
  // After a miss there is no current record, so HashRemoveCurrent returns -1.
  table->walkBucket = -1;
  return nullptr;
}

// Releases a record the table owns.
void ReleaseRecord(HashTable* table, void* record) {
  if (HasFlag(table, kHashNotOwned)) return;
  if (HasFlag(table, kHashFreeRecords)) {
    CHeapFree(record);
  } else if (CopiesIntoPool(table)) {
    ReturnPooledRecord(table, record);
  }
}

// The first record of the first non-empty bucket from bucket on, made current.
void* StartAtBucket(HashTable* table, ULONG bucket) {
  for (; bucket < table->bucketCount; ++bucket) {
    if (Buckets(table)[bucket] != nullptr) {
      table->walkBucket = LONG(bucket);
      table->walkSlot = &Buckets(table)[bucket];
      return Buckets(table)[bucket]->record;
    }
  }
  // Reaching the last bucket ends the walk, so the next HashNext starts over from bucket 0.
  table->walking = 0;
  table->walkBucket = -1;
  return nullptr;
}

}  // namespace

HashTable* HashCreate(ULONG bucketCount, HashFunction hash, HashEqualFunction equal, WORD keyOffset,
                      SHORT recordSize, WORD flags) {
  if (bucketCount == 0 || hash == nullptr || equal == nullptr) return nullptr;
  // A 32-bit bucket count times a pointer size cannot wrap a 64-bit size.
  static_assert(sizeof(size_t) >= 8, "the bucket array size is computed in 64 bits");
  static_assert(sizeof(HashTable) % alignof(HashLink*) == 0, "the buckets follow the header");
  // calloc leaves every chain head NULL and every count and free list zero.
  HashTable* table =
      static_cast<HashTable*>(CHeapCalloc(1, sizeof(HashTable) + size_t(bucketCount) * sizeof(HashLink*)));
  if (table == nullptr) return nullptr;
  table->flags = NormalizeFlags(flags);
  table->keyOffset = keyOffset;
  table->recordSize = HasFlag(table, kHashVariableSize) ? 0 : recordSize;
  table->bucketCount = bucketCount;
  table->hash = hash;
  table->equal = equal;
  table->walkBucket = -1;
  table->blocks.step = kBlockArrayStep;

  const bool copiesFixedSize = !HasFlag(table, kHashStorePointers | kHashVariableSize);
  // A fixed-size record that the table copies must reach past the key field. Stored pointers and
  // variable sizes are checked on each insert instead.
  const bool fits = !copiesFixedSize || (recordSize >= 0 && size_t(recordSize) >= KeyFieldEnd(table));
  table->blocks.data = static_cast<void**>(CHeapAlloc(kBlockArrayStep * sizeof(void*)));
  if (fits && table->blocks.data != nullptr) {
    table->blocks.capacity = kBlockArrayStep;
    // One block of links is made up front, plus one block of pooled records when records are
    // copied into the pool.
    if (AddFreeBlock(table, sizeof(HashLink), reinterpret_cast<void**>(&table->freeLinks)) &&
        (!CopiesIntoPool(table) || AddFreeBlock(table, PooledRecordSize(table), &table->freeRecords)))
      return table;
  }
  // HashDestroy frees whatever blocks were already made.
  HashDestroy(table);
  return nullptr;
}

void* HashFind(HashTable* table, const void* key) {
  table->walking = 0;
  table->removed = 0;
  return FindInChain(table, BucketOf(table, key), key);
}

void* HashInsert(HashTable* table, void* record, void** existing, ULONG size) {
  table->walking = 0;
  table->removed = 0;
  if (existing != nullptr) *existing = nullptr;
  const bool variable = HasFlag(table, kHashVariableSize);
  // This check is needed because KeyOf would read past a copied variable record shorter than its
  // key field.
  if (variable && !HasFlag(table, kHashStorePointers) && size < KeyFieldEnd(table)) {
    table->walkBucket = -1;
    return nullptr;
  }
  const void* key = KeyOf(table, record);
  const ULONG bucket = BucketOf(table, key);
  if (!HasFlag(table, kHashAllowDuplicates)) {
    if (void* match = FindInChain(table, bucket, key)) {
      if (existing != nullptr) *existing = match;
      return nullptr;
    }
  }

  // The link is taken before the copy so that a failed copy can hand it back and leave the chain
  // untouched.
  HashLink* link = TakeLink(table);
  if (link == nullptr) {
    table->walkBucket = -1;
    return nullptr;
  }
  void* stored = record;
  if (!HasFlag(table, kHashStorePointers)) {
    const size_t copySize = variable ? size_t(size) : size_t(table->recordSize);
    stored = HasFlag(table, kHashMallocRecords) ? CHeapAlloc(copySize) : TakePooledRecord(table);
    if (stored == nullptr) {
      ReturnLink(table, link);
      table->walkBucket = -1;
      return nullptr;
    }
    std::memcpy(stored, record, copySize);
  }
  link->record = stored;
  link->next = Buckets(table)[bucket];
  Buckets(table)[bucket] = link;
  table->walkBucket = LONG(bucket);
  // The new record sits at the chain head, so the head is the slot that leads to it.
  table->walkSlot = &Buckets(table)[bucket];
  return stored;
}

void* HashNext(HashTable* table) {
  if (!table->walking) {
    table->walking = 1;
    table->removed = 0;
    return StartAtBucket(table, 0);
  }
  if (table->walkBucket < 0) {
    table->walking = 0;
    return nullptr;
  }
  // After a removal, *walkSlot already holds the follower, because HashRemoveCurrent rewrote that
  // slot, so the slot must not advance.
  if (!table->removed) table->walkSlot = &(*table->walkSlot)->next;
  table->removed = 0;
  if (*table->walkSlot != nullptr) return (*table->walkSlot)->record;
  return StartAtBucket(table, ULONG(table->walkBucket) + 1);
}

void HashResetIteration(HashTable* table) { table->walking = 0; }

int HashRemoveCurrent(HashTable* table) {
  // The third test refuses a slot whose record is already gone.
  if (table->walkBucket < 0 || table->removed || *table->walkSlot == nullptr) return -1;
  HashLink* link = *table->walkSlot;
  *table->walkSlot = link->next;
  ReleaseRecord(table, link->record);
  ReturnLink(table, link);
  // Outside a walk, the current record is cleared, so a second removal returns -1.
  if (table->walking) {
    table->removed = 1;
  } else {
    table->walkBucket = -1;
  }
  return 0;
}

void HashDestroy(HashTable* table) {
  if (table == nullptr) return;
  // Malloc'd copies are the table's own even when the records they copy are
  // not owned (0x20 speaks of the caller's records): they go with the table.
  if (HasFlag(table, kHashMallocRecords | kHashFreeRecords)) {
    for (ULONG bucket = 0; bucket < table->bucketCount; ++bucket)
      for (HashLink* link = Buckets(table)[bucket]; link != nullptr; link = link->next) CHeapFree(link->record);
  }
  // The blocks hold every link and every pooled record, so records must be freed before this loop
  // runs, while the chains are still readable.
  for (ULONG i = 0; i < table->blocks.count; ++i) CHeapFree(table->blocks.data[i]);
  CHeapFree(table->blocks.data);
  CHeapFree(table);
}

ULONG HashString(const char* text, ULONG bucketCount) {
  ULONG value = 0;
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < length; i += 4) {
    ULONG group = 0;
    // For "abcde", the first group is 0x64636261 and the second is 0x65, so their XOR is
    // 0x64636204.
    for (size_t j = 0; j < 4 && i + j < length; ++j) group |= ULONG(static_cast<unsigned char>(text[i + j])) << (8 * j);
    value ^= group;
  }
  return bucketCount != 0 ? value % bucketCount : value;
}

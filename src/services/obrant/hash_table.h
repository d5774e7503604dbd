// A generic chained hash table as plain C functions over one allocated
// header. The caller gives the bucket count, a hash and an equality function,
// where the key lies in a record, the record size and flags that say whether
// records are copied, pooled, owned or merely referenced. Link nodes and
// pooled records come from blocks that the table frees only when it is
// destroyed. One walk position is shared by HashFind, HashInsert, HashNext and
// HashRemoveCurrent. Not thread-safe; separate tables may be used from
// separate threads.
#pragma once

#include "platform/win_types.h"

// The bucket of a key, below bucketCount (a larger result is reduced modulo
// bucketCount).
typedef ULONG (*HashFunction)(const void* key, ULONG bucketCount);
// 0 when the keys are equal.
typedef int (*HashEqualFunction)(const void* key, const void* recordKey);

// The key field of a record holds a pointer to the key.
constexpr WORD kHashIndirectKey = 0x01;
// Records vary in size: the size is given to each insert.
constexpr WORD kHashVariableSize = 0x02;
// HashInsert does not look for an equal key first.
constexpr WORD kHashAllowDuplicates = 0x04;
// The table stores the caller's record pointer instead of a copy.
constexpr WORD kHashStorePointers = 0x08;
// Each record copy comes from CHeapAlloc on its own, not from the pool.
constexpr WORD kHashMallocRecords = 0x10;
// Records are not owned: removal and destruction never release them.
constexpr WORD kHashNotOwned = 0x20;
// Owned records are released with CHeapFree.
constexpr WORD kHashFreeRecords = 0x40;

struct HashLink {
  HashLink* next;  // also chains the free links
  void* record;
};

// Every block of links or records the table allocated.
struct HashBlockArray {
  ULONG step;
  ULONG capacity;
  void** data;
  ULONG count;
};

// The header, followed in the same allocation by bucketCount chain heads.
struct HashTable {
  WORD flags;  // normalized, see HashCreate
  WORD keyOffset;
  SHORT recordSize;  // 0 when records vary in size
  BYTE walking;      // 1 while a walk with HashNext is under way
  BYTE removed;      // 1 when the current record of the walk was removed
  ULONG bucketCount;
  HashFunction hash;
  HashEqualFunction equal;
  HashLink* freeLinks;
  void* freeRecords;  // a free pooled record chains on through its first word
  HashBlockArray blocks;
  LONG walkBucket;      // bucket of the current record; -1 when there is none
  HashLink** walkSlot;  // the bucket head or next field that leads to the current record
};

// NULL when the memory cannot be had or the arguments cannot make a table
// (no buckets, no functions, a negative record size, a key that does not fit
// in a fixed-size copied record). The flags are normalized: with
// kHashStorePointers, kHashMallocRecords goes and kHashNotOwned comes unless
// kHashFreeRecords was given; without it, kHashFreeRecords goes and
// kHashVariableSize brings kHashMallocRecords. kHashFreeRecords and
// kHashNotOwned together cancel; kHashMallocRecords without kHashNotOwned
// brings kHashFreeRecords. So 0x0C becomes 0x2C.
HashTable* HashCreate(ULONG bucketCount, HashFunction hash, HashEqualFunction equal, WORD keyOffset,
                      SHORT recordSize, WORD flags);
// The first record of the key's chain with an equal key, which becomes the
// current record; NULL when there is none. Ends any walk.
void* HashFind(HashTable* table, const void* key);
// Stores the record (or a copy) at the head of its chain and makes it current.
// Unless duplicates are allowed, an equal key already stored makes that record
// current and sets *existing to it, and NULL is returned. NULL with *existing
// NULL when memory runs out or a variable-size record is too short to hold
// its key. existing may be NULL. Ends any walk.
void* HashInsert(HashTable* table, void* record, void** existing, ULONG size);
// The next record of the walk (bucket by bucket, each chain from its head);
// NULL after the last, which ends the walk.
void* HashNext(HashTable* table);
// The next HashNext starts again from the first bucket.
void HashResetIteration(HashTable* table);
// Removes the current record, releasing it as the flags say. During a walk the
// next HashNext returns the record that followed. -1 when there is no current
// record or it was removed already.
int HashRemoveCurrent(HashTable* table);
void HashDestroy(HashTable* table);
// The bytes of text in groups of four, each read as a little-endian u32 (the
// last group padded with zero bytes) and combined by XOR, modulo bucketCount
// (the whole value for bucketCount 0).
ULONG HashString(const char* text, ULONG bucketCount);

// A chained hash map from a pointer to a pointer-sized value. Entries come
// from blocks, so that an insertion usually allocates nothing; removing the
// last entry releases the table and every block. Not thread-safe.
#pragma once

#include "platform/win_types.h"

// The bucket of a key is HashPointerKey(key) modulo the bucket count: the low
// four bits of a heap address carry no information.
inline ULONG HashPointerKey(const void* key) { return static_cast<ULONG>(reinterpret_cast<uintptr_t>(key) >> 4); }

class PointerMap {
 public:
  struct Assoc {
    Assoc* next;
    void* key;
    void* value;
  };

  static constexpr ULONG kDefaultBucketCount = 17;

  // assocBlockSize entries are allocated at a time (at least one). A map
  // that grows doubles its bucket count whenever it holds twice as many
  // entries as buckets, for users whose entry count has no bound and whose
  // callers see no bucket order; the others keep the count they were given.
  explicit PointerMap(ULONG assocBlockSize, bool grows = false);
  ~PointerMap();
  PointerMap(const PointerMap&) = delete;
  PointerMap& operator=(const PointerMap&) = delete;

  // Frees the current table and, with allocate, allocates a zeroed one of
  // buckets heads; the bucket count becomes buckets either way. Meant for an
  // empty map: entries of the old table stay in their blocks until RemoveAll
  // but are no longer found. FALSE, with the map unchanged, for 0 buckets or
  // when the table cannot be allocated.
  BOOL InitHashTable(ULONG buckets, BOOL allocate);
  // The address of the key's value; a new key is inserted with value NULL.
  // NULL only when memory runs out.
  void** operator[](void* key);
  // TRUE when the key was found and removed.
  BOOL RemoveKey(void* key);
  // The key's entry or NULL; bucket is always set.
  Assoc* GetAssocAt(void* key, ULONG& bucket) const;
  // Frees the table and every entry block; the bucket count stays.
  void RemoveAll();

  // The walk order: the buckets from the first, each chain from its head
  // (the newest entry of a bucket first). NULL for an empty map and after
  // the last entry.
  Assoc* GetFirstAssoc() const;
  Assoc* GetNextAssoc(const Assoc* assoc) const;

  ULONG GetCount() const { return count_; }
  ULONG GetHashTableSize() const { return bucketCount_; }
  BOOL HasHashTable() const { return buckets_ != nullptr; }

 private:
  struct Block {
    Block* previous;  // followed by assocBlockSize_ entries
  };

  Assoc* NewAssoc();
  // The head of the first non-empty bucket from bucket on.
  Assoc* FirstAssocFrom(ULONG bucket) const;
  void FreeAssoc(Assoc* assoc);
  // Spreads the entries over twice as many buckets; without the memory for
  // it the map stays as it is, only slower.
  void Grow();

  Assoc** buckets_;
  ULONG bucketCount_;
  ULONG count_;
  Assoc* freeAssocs_;
  Block* blocks_;
  ULONG assocBlockSize_;
  bool grows_;
};

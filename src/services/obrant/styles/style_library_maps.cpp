/*
 * Two hash maps that lead to style registry global ids, one from document ids and one from style
 * names. Each DocumentIdMap association sits on two lists at once: a doubly linked walk chain
 * picked by ChainOf and a singly linked index slot picked by IndexSlot. Set, Find, Lookup and
 * Remove go through the index; First and Next follow the chains. StyleNameMap is one bucket array
 * of singly linked associations. Each association keeps its own hash, so Grow can move it without
 * hashing the name again.
 */
#include "services/obrant/styles/style_library_maps.h"

#include <memory>
#include <new>

#include "services/obrant/styles/style_registry.h"

namespace {

// Growth takes n buckets to 2n + 1, so the counts run 17, 35, 71.
constexpr ULONG kInitialBuckets = 17;
// 16 index slots to start with.
constexpr ULONG kInitialIndexBits = 4;
// The index stops growing at 1 << 30 slots, which keeps the shift in IndexSlot at 2 or more.
constexpr ULONG kMostIndexBits = 30;

// Fibonacci hashing: the top bits of the product, so that ids that differ
// only in their high bits (bit 31 marks a document's own styles) spread too.
ULONG IndexSlot(ULONG documentId, ULONG bits) { return ULONG(documentId * 0x9E3779B1u) >> (32 - bits); }

}  // namespace

// next and previous link the walk chain; indexNext links the index slot.
struct DocumentIdMap::Assoc {
  Assoc* next;      // the walk chain, towards older entries
  Assoc* previous;  // towards newer entries; NULL at the head
  Assoc* indexNext;
  ULONG documentId;
  ULONG globalId;
};

DocumentIdMap::DocumentIdMap() : chains_(), index_(nullptr), indexBits_(kInitialIndexBits), count_(0) {}

DocumentIdMap::~DocumentIdMap() {
  // Each association is on exactly one chain, so freeing along the chains frees each one once; the
  // index only holds pointers to them.
  for (Assoc*& head : chains_) {
    while (Assoc* assoc = head) {
      head = assoc->next;
      delete assoc;
    }
  }
  delete[] index_;
}

DocumentIdMap::Assoc** DocumentIdMap::IndexLink(ULONG documentId) const {
  Assoc** link = &index_[IndexSlot(documentId, indexBits_)];
  while (*link != nullptr && (*link)->documentId != documentId) link = &(*link)->indexNext;
  return link;
}

BOOL DocumentIdMap::Set(ULONG documentId, ULONG globalId) {
  if (index_ == nullptr) {
    // The trailing () sets every slot to NULL.
    index_ = new (std::nothrow) Assoc*[size_t(1) << indexBits_]();
    if (index_ == nullptr) return FALSE;
  }
  Assoc** link = IndexLink(documentId);
  if (*link != nullptr) {
    (*link)->globalId = globalId;
    return TRUE;
  }
  Assoc* assoc = new (std::nothrow) Assoc;
  if (assoc == nullptr) return FALSE;
  // For example, id 0x25 goes to chain (0x25 >> 4) % 17 = 2.
  Assoc*& head = chains_[ChainOf(documentId)];
  *assoc = Assoc{head, nullptr, nullptr, documentId, globalId};
  if (head != nullptr) head->previous = assoc;
  head = assoc;
  *link = assoc;
  ++count_;
  // With 4 bits the 16th entry doubles the index to 32 slots, and the next doubling comes at 32
  // entries. If GrowIndex fails, the count is still over the mark, so the next insertion tries
  // again.
  if (count_ >> indexBits_ != 0) GrowIndex();
  return TRUE;
}

void DocumentIdMap::GrowIndex() {
  if (indexBits_ >= kMostIndexBits) return;
  const ULONG bits = indexBits_ + 1;
  Assoc** index = new (std::nothrow) Assoc*[size_t(1) << bits]();
  if (index == nullptr) return;
  // Each association moves to its slot under the new bit count. Pushing at the head reverses the
  // order inside a slot, which is harmless because lookups compare keys.
  for (size_t i = 0; i < size_t(1) << indexBits_; ++i) {
    while (Assoc* assoc = index_[i]) {
      index_[i] = assoc->indexNext;
      Assoc*& slot = index[IndexSlot(assoc->documentId, bits)];
      assoc->indexNext = slot;
      slot = assoc;
    }
  }
  delete[] index_;
  index_ = index;
  indexBits_ = bits;
}

const DocumentIdMap::Assoc* DocumentIdMap::Find(ULONG documentId) const {
  return index_ != nullptr ? *IndexLink(documentId) : nullptr;
}

BOOL DocumentIdMap::Lookup(ULONG documentId, ULONG* globalId) const {
  const Assoc* assoc = Find(documentId);
  if (assoc == nullptr) return FALSE;
  *globalId = assoc->globalId;
  return TRUE;
}

void DocumentIdMap::Remove(ULONG documentId) {
  if (index_ == nullptr) return;
  Assoc** link = IndexLink(documentId);
  Assoc* assoc = *link;
  if (assoc == nullptr) return;
  *link = assoc->indexNext;
  // A NULL previous means the association heads its chain, so the head in chains_ moves instead.
  if (assoc->previous != nullptr)
    assoc->previous->next = assoc->next;
  else
    chains_[ChainOf(documentId)] = assoc->next;
  if (assoc->next != nullptr) assoc->next->previous = assoc->previous;
  delete assoc;
  --count_;
}

const DocumentIdMap::Assoc* DocumentIdMap::FirstFrom(ULONG chain) const {
  for (; chain < kChains; ++chain)
    if (chains_[chain] != nullptr) return chains_[chain];
  return nullptr;
}

const DocumentIdMap::Assoc* DocumentIdMap::First() const { return FirstFrom(0); }

const DocumentIdMap::Assoc* DocumentIdMap::Next(const Assoc* assoc) const {
  if (assoc->next != nullptr) return assoc->next;
  // At the end of a chain the walk goes on with the next non-empty chain; after chain 16 it ends
  // with NULL.
  return FirstFrom(ChainOf(assoc->documentId) + 1);
}

ULONG DocumentIdMap::DocumentIdOf(const Assoc* assoc) { return assoc->documentId; }

ULONG DocumentIdMap::GlobalIdOf(const Assoc* assoc) { return assoc->globalId; }

StyleNameMap::StyleNameMap() : buckets_(nullptr), bucketCount_(kInitialBuckets), count_(0) {}

StyleNameMap::~StyleNameMap() {
  if (buckets_ == nullptr) return;
  for (ULONG i = 0; i < bucketCount_; ++i) {
    while (Assoc* assoc = buckets_[i]) {
      buckets_[i] = assoc->next;
      delete assoc;
    }
  }
  delete[] buckets_;
}

StyleNameMap::Assoc** StyleNameMap::FindLink(const char* name, ULONG hash) const {
  // For example, a hash of 40 with 17 buckets lies in bucket 6.
  Assoc** link = &buckets_[hash % bucketCount_];
  for (; *link != nullptr; link = &(*link)->next)
    if (CompareElements(&(*link)->key, &name)) return link;
  return link;
}

BOOL StyleNameMap::Set(const char* name, ULONG globalId) {
  if (buckets_ == nullptr) {
    buckets_ = new (std::nothrow) Assoc*[bucketCount_]();
    if (buckets_ == nullptr) return FALSE;
  }
  const ULONG hash = HashKey(name);
  Assoc** link = FindLink(name, hash);
  if (*link != nullptr) {
    (*link)->value = globalId;
    return TRUE;
  }
  // Held by unique_ptr until it is linked, so a GMemoryException out of key.Assign frees it.
  std::unique_ptr<Assoc> assoc(new (std::nothrow) Assoc{nullptr, hash, globalId, GWideString()});
  if (assoc == nullptr) return FALSE;
  assoc->key.Assign(name);
  Assoc*& head = buckets_[hash % bucketCount_];
  assoc->next = head;
  head = assoc.release();
  ++count_;
  // The table grows once the names reach twice the bucket count: the 34th name in 17 buckets makes
  // 35.
  if (count_ / 2 >= bucketCount_) Grow();
  return TRUE;
}

BOOL StyleNameMap::Lookup(const char* name, ULONG* globalId) const {
  if (buckets_ == nullptr) return FALSE;
  Assoc* assoc = *FindLink(name, HashKey(name));
  if (assoc == nullptr) return FALSE;
  *globalId = assoc->value;
  return TRUE;
}

void StyleNameMap::Remove(const char* name) {
  if (buckets_ == nullptr) return;
  Assoc** link = FindLink(name, HashKey(name));
  if (*link == nullptr) return;
  Assoc* assoc = *link;
  *link = assoc->next;
  delete assoc;
  --count_;
}

void StyleNameMap::Grow() {
  // Past 0x7FFFFFFF the 2n + 1 step would overflow ULONG, so the table keeps its size.
  if (bucketCount_ > 0x7FFFFFFFu) return;
  const ULONG count = bucketCount_ * 2 + 1;
  Assoc** table = new (std::nothrow) Assoc*[count]();
  // Without the memory the map stays as it is, only slower.
  if (table == nullptr) return;
  for (ULONG i = 0; i < bucketCount_; ++i) {
    while (Assoc* assoc = buckets_[i]) {
      buckets_[i] = assoc->next;
      // The stored hash places the association, so the key text is not hashed again.
      Assoc*& head = table[assoc->hash % count];
      assoc->next = head;
      head = assoc;
    }
  }
  delete[] buckets_;
  buckets_ = table;
  bucketCount_ = count;
}

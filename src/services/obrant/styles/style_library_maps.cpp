#include "services/obrant/styles/style_library_maps.h"

#include <memory>
#include <new>

#include "services/obrant/styles/style_registry.h"

namespace {

// Associations come in blocks of this many.
constexpr ULONG kAssocBlock = 10;
constexpr ULONG kInitialBuckets = 17;

void* IdKey(ULONG id) { return reinterpret_cast<void*>(uintptr_t(id)); }

}  // namespace

DocumentIdMap::DocumentIdMap() : map_(kAssocBlock) {}

BOOL DocumentIdMap::Set(ULONG documentId, ULONG globalId) {
  void** slot = map_[IdKey(documentId)];
  if (slot == nullptr) return FALSE;
  *slot = IdKey(globalId);
  return TRUE;
}

const PointerMap::Assoc* DocumentIdMap::Find(ULONG documentId) const {
  ULONG bucket = 0;
  return map_.GetAssocAt(IdKey(documentId), bucket);
}

BOOL DocumentIdMap::Lookup(ULONG documentId, ULONG* globalId) const {
  const PointerMap::Assoc* assoc = Find(documentId);
  if (assoc == nullptr) return FALSE;
  *globalId = GlobalIdOf(assoc);
  return TRUE;
}

void DocumentIdMap::Remove(ULONG documentId) { map_.RemoveKey(IdKey(documentId)); }

ULONG DocumentIdMap::DocumentIdOf(const PointerMap::Assoc* assoc) {
  return ULONG(reinterpret_cast<uintptr_t>(assoc->key));
}

ULONG DocumentIdMap::GlobalIdOf(const PointerMap::Assoc* assoc) {
  return ULONG(reinterpret_cast<uintptr_t>(assoc->value));
}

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
  std::unique_ptr<Assoc> assoc(new (std::nothrow) Assoc{nullptr, hash, globalId, GWideString()});
  if (assoc == nullptr) return FALSE;
  assoc->key.Assign(name);
  Assoc*& head = buckets_[hash % bucketCount_];
  assoc->next = head;
  head = assoc.release();
  ++count_;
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
  if (bucketCount_ > 0x7FFFFFFFu) return;
  const ULONG count = bucketCount_ * 2 + 1;
  Assoc** table = new (std::nothrow) Assoc*[count]();
  // Without the memory the map stays as it is, only slower.
  if (table == nullptr) return;
  for (ULONG i = 0; i < bucketCount_; ++i) {
    while (Assoc* assoc = buckets_[i]) {
      buckets_[i] = assoc->next;
      Assoc*& head = table[assoc->hash % count];
      assoc->next = head;
      head = assoc;
    }
  }
  delete[] buckets_;
  buckets_ = table;
  bucketCount_ = count;
}

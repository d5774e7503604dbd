// The two maps of a display style library: from the document's style ids and
// from style names to the style registry's global ids. Neither is
// thread-safe; a library is used by one thread at a time.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/pointer_map.h"

// Document id to global id, in 17 buckets by (id >> 4) mod 17. The walk order
// (buckets from 0, each chain from its newest entry) is the order in which a
// library saves and enumerates its styles, so the bucket count never changes.
class DocumentIdMap {
 public:
  DocumentIdMap();

  // A key already present gets the new value. FALSE when memory runs out.
  BOOL Set(ULONG documentId, ULONG globalId);
  BOOL Lookup(ULONG documentId, ULONG* globalId) const;
  void Remove(ULONG documentId);
  ULONG GetCount() const { return map_.GetCount(); }

  // The walk, one association at a time; NULL when it is over.
  const PointerMap::Assoc* First() const { return map_.GetFirstAssoc(); }
  const PointerMap::Assoc* Next(const PointerMap::Assoc* assoc) const { return map_.GetNextAssoc(assoc); }
  const PointerMap::Assoc* Find(ULONG documentId) const;
  static ULONG DocumentIdOf(const PointerMap::Assoc* assoc);
  static ULONG GlobalIdOf(const PointerMap::Assoc* assoc);

 private:
  PointerMap map_;
};

// Style name to global id. A name lies in bucket HashKey(name) mod the bucket
// count and is kept as a GWideString; two names are one when CompareElements
// says so (the ANSI text, converted, collates equal to the stored key). Only
// lookups see the buckets, so the table grows with its names.
class StyleNameMap {
 public:
  StyleNameMap();
  ~StyleNameMap();
  StyleNameMap(const StyleNameMap&) = delete;
  StyleNameMap& operator=(const StyleNameMap&) = delete;

  // A name already present gets the new value. FALSE when memory runs out;
  // GWideString may throw GMemoryException.
  BOOL Set(const char* name, ULONG globalId);
  BOOL Lookup(const char* name, ULONG* globalId) const;
  void Remove(const char* name);
  ULONG GetCount() const { return count_; }

 private:
  struct Assoc {
    Assoc* next;
    ULONG hash;
    ULONG value;
    GWideString key;
  };

  Assoc** FindLink(const char* name, ULONG hash) const;
  void Grow();

  Assoc** buckets_;  // allocated on the first insertion
  ULONG bucketCount_;
  ULONG count_;
};

// The two maps of a display style library: from the document's style ids and
// from style names to the style registry's global ids. Neither is
// thread-safe; a library is used by one thread at a time.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/gwide_string.h"

// Document id to global id. The walk (17 chains by (id >> 4) mod 17, from
// chain 0, each chain from its newest entry) is the order in which a library
// saves and enumerates its styles, so the chains never change in number. An
// index by document id beside them grows with the entries and finds an entry
// without walking a chain; the chains are doubly linked, so that an entry
// leaves its chain without a walk either.
class DocumentIdMap {
 public:
  struct Assoc;

  DocumentIdMap();
  ~DocumentIdMap();
  DocumentIdMap(const DocumentIdMap&) = delete;
  DocumentIdMap& operator=(const DocumentIdMap&) = delete;

  // A key already present gets the new value and keeps its place in the
  // walk; a new key goes to the head of its chain. FALSE, with the map
  // unchanged, when memory runs out.
  BOOL Set(ULONG documentId, ULONG globalId);
  BOOL Lookup(ULONG documentId, ULONG* globalId) const;
  void Remove(ULONG documentId);
  ULONG GetCount() const { return count_; }

  // The walk, one association at a time; NULL when it is over.
  const Assoc* First() const;
  const Assoc* Next(const Assoc* assoc) const;
  const Assoc* Find(ULONG documentId) const;
  static ULONG DocumentIdOf(const Assoc* assoc);
  static ULONG GlobalIdOf(const Assoc* assoc);

 private:
  static constexpr ULONG kChains = 17;

  static ULONG ChainOf(ULONG documentId) { return (documentId >> 4) % kChains; }
  // The head of the first non-empty chain from chain on.
  const Assoc* FirstFrom(ULONG chain) const;
  // The index link that holds the key's association, or the empty link at
  // the end of its slot; the index must exist.
  Assoc** IndexLink(ULONG documentId) const;
  // Twice as many index slots; without the memory the index stays as it is,
  // only slower.
  void GrowIndex();

  Assoc* chains_[kChains];
  Assoc** index_;    // allocated on the first insertion
  ULONG indexBits_;  // the index has 1 << indexBits_ slots
  ULONG count_;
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

// StyleRegistry: every display style known to the process is a StyleEntry
// here, under a global id that is never reused. Entries whose attribute sets
// are equal share one pooled set, counted in the set's share count.
//
// The pool's critical section is the registry's lock: it covers the pool, the
// map from global id to entry and the global id counter, so styles may be
// created, looked up and released from any thread. An entry's own fields are
// used by the thread that uses its library.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/locked_ptr_list.h"
#include "services/obrant/pointer_map.h"
#include "services/obrant/styles/same_style.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_set_index.h"

class DisplayStyleLibrary;

// What CreateStyle builds and what an entry stores; the value is stored in
// style library streams.
enum StyleKind : ULONG {
  kStyleDefaultMaterial = 1,   // the default set
  kStyleDefaultViewStyle = 2,  // the default set
  kStyleViewStyle = 3,         // from a ViewStyleDescription
  kStyleFullAttributes = 4,    // a copy of a StyleAttributeSet
  kStyleMaterial = 5,          // from a MaterialDescription
  kStyleMaterialFromRecord = 6,
  kStyleMaterialWithViewFlag = 10,  // as kStyleMaterial, with kViewStyleKind10
};

// Fills a default set for kind from data as CreateStyle does: S_OK;
// E_OUTOFMEMORY when memory ran out, E_FAIL for a kind without a builder,
// missing data or data that builds no set.
HRESULT BuildStyleSet(StyleAttributeSet* set, ULONG kind, const void* data);

class StyleEntry {
 public:
  // Stores the fields, the name from ANSI text (NULL: empty), and takes one
  // share of data when it is given.
  StyleEntry(ULONG kind, ULONG documentId, const char* name, StyleAttributeSet* data,
             DisplayStyleLibrary* library, ULONG globalId);
  // Gives up the entry's share of its set, destroying the set with its last
  // share. The pool is not touched: pooled entries go through
  // StyleRegistry::ReleaseEntry.
  ~StyleEntry();
  StyleEntry(const StyleEntry&) = delete;
  StyleEntry& operator=(const StyleEntry&) = delete;

  // For a newly built entry: every field of source, and a share of its set.
  void Assign(const StyleEntry& source);

  StyleAttributeSet* data;
  DisplayStyleLibrary* library;  // not counted
  ULONG globalId;
  ULONG documentId;
  GWideString name;
  ULONG kind;
};

class StyleRegistry {
 public:
  StyleRegistry();
  // Frees the map's associations and the pool's nodes; neither the entries
  // nor the sets.
  ~StyleRegistry();
  StyleRegistry(const StyleRegistry&) = delete;
  StyleRegistry& operator=(const StyleRegistry&) = delete;

  // Builds the set for kind from data, shares an equal pooled set or pools a
  // copy, and registers a new entry under the next global id. NULL for a
  // kind it does not build and when memory runs out; either way nothing
  // changes and the global id stays unused.
  StyleEntry* CreateStyle(DisplayStyleLibrary* library, ULONG documentId, const char* name, ULONG kind,
                          const void* data);
  // CreateStyle with the reason when it makes nothing: E_OUTOFMEMORY when
  // memory ran out, E_FAIL when kind and data build no set.
  HRESULT CreateStyleEntry(DisplayStyleLibrary* library, ULONG documentId, const char* name, ULONG kind,
                           const void* data, StyleEntry** out);
  // When the entry is its set's last holder (share count 1), the set leaves
  // the pool (it is not freed). Otherwise nothing.
  void RemoveFromPool(StyleEntry* entry);
  // NULL for an id never given, one released, or 0.
  StyleEntry* Lookup(ULONG globalId);
  // Removes the entry from the pool and the map, gives up its share and
  // deletes it.
  void ReleaseEntry(StyleEntry* entry);
  // AssignAttributes(*entry's set, source) under the lock; a pooled set is
  // then found by its new content. The change mask, or 0 without a set;
  // *result, when asked for, as AssignAttributes gives it.
  ULONG AssignToSet(StyleEntry* entry, const StyleAttributeSet& source, HRESULT* result = nullptr);

  // The holders of the entry's set (0 without a set), read under the lock:
  // libraries on other threads take and give up shares of pooled sets.
  ULONG ShareCount(const StyleEntry* entry);

  ULONG nextGlobalId();
  ULONG poolCount() const { return pool_.count(); }
  // The entries registered and not yet released.
  ULONG entryCount();

 private:
  // Takes set out of the pool list and its index; nothing for a set that is
  // not pooled.
  void Unpool(const StyleAttributeSet* set);

  PointerMap entries_;  // global id -> entry
  LockedPtrList pool_;
  StyleSetIndex pooled_;  // the sets of pool_, by content
  ULONG nextGlobalId_;
};

// The process-wide registry, made and destroyed by start-up; NULL outside it.
StyleRegistry* GetStyleRegistry();
void CreateStyleRegistry();
void DestroyStyleRegistry();
// The process-wide registry's CreateStyle; NULL before start-up.
StyleEntry* CreateStyle(DisplayStyleLibrary* library, ULONG documentId, const char* name, ULONG kind,
                        const void* data);

// The key functions of a style library's name map. HashKey takes every
// character as a signed byte (0xE9 counts as -23): h = h x 33 + c.
ULONG HashKey(const char* key);
// TRUE when the stored name collates equal to the key, converted from ANSI.
BOOL CompareElements(const GWideString* stored, const char* const* key);

// The body of graphic record type 7: one StyleEntry (tag 5, kind, document
// id, name, attribute set, end byte). The entry read has no library and
// global id 0, and holds its set alone.
HRESULT ReadStyleEntryRecord(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
HRESULT WriteStyleEntryRecord(IStream* stream, const void* object);
void RegisterStyleEntryRecord();

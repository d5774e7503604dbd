// StyleSetIndex: the style registry's pool of shareable attribute sets by
// SameStyleHash, beside the pool list that holds them. A lookup compares only
// the sets whose content hashes alike, yet gives what a walk of the whole
// pool from its head would give: the first pooled set that is the same style
// as the one asked for. Each slot keeps its sets in pool order, and sets that
// are one style hash alike, so the first match in a slot is the first in the
// pool. Not thread-safe: the registry's lock covers it.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/locked_ptr_list.h"
#include "services/obrant/pointer_map.h"

class StyleAttributeSet;

class StyleSetIndex {
 public:
  StyleSetIndex();
  ~StyleSetIndex();
  StyleSetIndex(const StyleSetIndex&) = delete;
  StyleSetIndex& operator=(const StyleSetIndex&) = delete;

  // set, just appended to the pool list in node, joins the index as the last
  // set of the pool. FALSE, with the index unchanged, when memory runs out.
  BOOL Add(StyleAttributeSet* set, LockedPtrList::Node* node);
  // Takes set out of the index and gives back its pool node; NULL for a set
  // that is not indexed.
  LockedPtrList::Node* Remove(const StyleAttributeSet* set);
  // The first set in pool order that IsSameStyle(pooled, set) takes as one;
  // NULL for none.
  StyleAttributeSet* FindSame(const StyleAttributeSet& set) const;
  // For an indexed set whose content changed in place: it moves to the slot
  // of its new content and keeps its place in the pool order. A set that is
  // not indexed is left alone.
  void Rehash(const StyleAttributeSet* set);

  ULONG count() const { return count_; }

 private:
  struct Item;
  struct Slot {
    Item* head;  // the set that joined the pool first
    Item* tail;
  };

  Slot& SlotOf(ULONG hash) const { return slots_[hash & ((ULONG(1) << slotBits_) - 1)]; }
  // Into its slot, after every set that joined the pool before it.
  void Link(Item* item);
  void Unlink(Item* item);
  // Twice as many slots; without the memory the index stays as it is, only
  // slower.
  void Grow();

  PointerMap items_;  // set -> Item
  Slot* slots_;       // allocated on the first Add
  ULONG slotBits_;
  ULONG count_;
  ULONGLONG nextOrder_;  // pool order: never reused, so it never wraps in practice
};

/*
 * Indexes the registry's pool as a hash table of doubly linked slots keyed by SameStyleHash, with
 * a set-to-Item map beside it so that Remove and Rehash reach a set's item without a search. Add
 * stamps each item with a rising order number, and Link keeps every slot sorted by it, so the
 * first match FindSame meets in a slot is the earliest pooled set. The slot array is made on the
 * first Add and doubled by Grow as the count rises.
 */
#include "services/obrant/styles/style_set_index.h"

#include <new>

#include "services/obrant/styles/same_style.h"
#include "services/obrant/styles/style_attribute_set.h"

namespace {

// Passed to the set-to-Item map when it is made.
constexpr ULONG kItemBlock = 10;
// 16 slots at first; Add grows once count_ reaches the slot count, so the 16th set makes 32 slots
// and the 32nd makes 64.
constexpr ULONG kInitialSlotBits = 4;
// At 2^30 slots Grow stops, and slots only get longer.
constexpr ULONG kMostSlotBits = 30;

}  // namespace

struct StyleSetIndex::Item {
  StyleAttributeSet* set;
  LockedPtrList::Node* node;
  // Taken from nextOrder_ at Add; Link sorts each slot by it.
  ULONGLONG order;
  // Checked before IsSameStyle, and it names the slot the item is linked in, so Unlink needs this
  // stored value rather than a fresh hash.
  ULONG hash;
  Item* next;  // in the slot, towards sets that joined the pool later
  Item* previous;
};

StyleSetIndex::StyleSetIndex()
    : items_(kItemBlock, true), slots_(nullptr), slotBits_(kInitialSlotBits), count_(0), nextOrder_(0) {}

StyleSetIndex::~StyleSetIndex() {
  if (slots_ != nullptr) {
    for (size_t i = 0; i < size_t(1) << slotBits_; ++i) {
      while (Item* item = slots_[i].head) {
        slots_[i].head = item->next;
        delete item;
      }
    }
  }
  delete[] slots_;
}

void StyleSetIndex::Link(Item* item) {
  Slot& slot = SlotOf(item->hash);
  // Only a rehashed set is linked anywhere but at the tail.
  Item* after = slot.tail;
  while (after != nullptr && after->order > item->order) after = after->previous;
  item->previous = after;
  item->next = after != nullptr ? after->next : slot.head;
  if (item->next != nullptr)
    item->next->previous = item;
  else
    slot.tail = item;
  if (after != nullptr)
    after->next = item;
  else
    slot.head = item;
}

// Finds the slot by item->hash, so the hash must still be the one the item was linked under.
void StyleSetIndex::Unlink(Item* item) {
  Slot& slot = SlotOf(item->hash);
  if (item->previous != nullptr)
    item->previous->next = item->next;
  else
    slot.head = item->next;
  if (item->next != nullptr)
    item->next->previous = item->previous;
  else
    slot.tail = item->previous;
  item->next = item->previous = nullptr;
}

BOOL StyleSetIndex::Add(StyleAttributeSet* set, LockedPtrList::Node* node) {
  if (slots_ == nullptr) {
    slots_ = new (std::nothrow) Slot[size_t(1) << slotBits_]();
    if (slots_ == nullptr) return FALSE;
  }
  // The hash is computed once here and cached.
  Item* item = new (std::nothrow) Item{set, node, nextOrder_, SameStyleHash(*set), nullptr, nullptr};
  if (item == nullptr) return FALSE;
  void** value = items_[set];
  // A NULL map slot means the map found no room; the item is dropped and nextOrder_ and count_ are
  // left untouched.
  if (value == nullptr) {
    delete item;
    return FALSE;
  }
  *value = item;
  ++nextOrder_;
  Link(item);
  ++count_;
  // A Grow that finds no memory leaves the index working with the old slots.
  if (count_ >> slotBits_ != 0) Grow();
  return TRUE;
}

LockedPtrList::Node* StyleSetIndex::Remove(const StyleAttributeSet* set) {
  void* key = const_cast<StyleAttributeSet*>(set);
  ULONG bucket = 0;
  // Lookup only; bucket is an output this code does not use.
  const PointerMap::Assoc* assoc = items_.GetAssocAt(key, bucket);
  if (assoc == nullptr) return nullptr;
  Item* item = static_cast<Item*>(assoc->value);
  items_.RemoveKey(key);
  Unlink(item);
  // The node goes back to the caller, which unlinks it from the pool list.
  LockedPtrList::Node* node = item->node;
  delete item;
  --count_;
  return node;
}

StyleAttributeSet* StyleSetIndex::FindSame(const StyleAttributeSet& set) const {
  if (slots_ == nullptr) return nullptr;
  const ULONG hash = SameStyleHash(set);
  for (const Item* item = SlotOf(hash).head; item != nullptr; item = item->next)
    if (item->hash == hash && IsSameStyle(*item->set, set)) return item->set;
  return nullptr;
}

void StyleSetIndex::Rehash(const StyleAttributeSet* set) {
  ULONG bucket = 0;
  const PointerMap::Assoc* assoc = items_.GetAssocAt(const_cast<StyleAttributeSet*>(set), bucket);
  if (assoc == nullptr) return;
  Item* item = static_cast<Item*>(assoc->value);
  const ULONG hash = SameStyleHash(*set);
  // Same hash: the slot and the place in it stay right.
  if (hash == item->hash) return;
  // Unlink runs before the hash changes because it finds the slot by the old one.
  Unlink(item);
  item->hash = hash;
  Link(item);
}

void StyleSetIndex::Grow() {
  if (slotBits_ >= kMostSlotBits) return;
  const ULONG bits = slotBits_ + 1;
  Slot* slots = new (std::nothrow) Slot[size_t(1) << bits]();
  if (slots == nullptr) return;
  // Each new slot takes its sets from one old slot, so appending them in
  // the old slot's order keeps every slot in pool order.
  for (size_t i = 0; i < size_t(1) << slotBits_; ++i) {
    while (Item* item = slots_[i].head) {
      slots_[i].head = item->next;
      // With the new mask, the items of old slot i go to slot i or to slot i plus the old slot
      // count.
      Slot& slot = slots[item->hash & ((ULONG(1) << bits) - 1)];
      item->next = nullptr;
      item->previous = slot.tail;
      if (slot.tail != nullptr)
        slot.tail->next = item;
      else
        slot.head = item;
      slot.tail = item;
    }
  }
  delete[] slots_;
  slots_ = slots;
  slotBits_ = bits;
}

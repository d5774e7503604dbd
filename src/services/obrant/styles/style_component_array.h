// StyleComponentArray: the growable array of component pointers that a style
// keeps its images and backgrounds in, owning the components it holds. Slots
// may be NULL.
#pragma once

#include "services/obrant/grow_array.h"
#include "services/obrant/styles/style_component.h"

class StyleComponentArray {
 public:
  StyleComponentArray() = default;
  ~StyleComponentArray() { DestroyAll(); }
  StyleComponentArray(const StyleComponentArray&) = delete;
  StyleComponentArray& operator=(const StyleComponentArray&) = delete;

  // growBy other than -1 is stored first. 0 frees every component, last slot
  // first, and the pointer block; shrinking frees the components cut off,
  // last first, and keeps the capacity; new slots are NULL. FALSE, with the
  // array unchanged, for a negative size or when memory runs out.
  BOOL SetSize(int newSize, int growBy = -1);
  // Grows to index + 1 when needed and stores the pointer; a component
  // already in the slot is not freed (the caller frees what it replaces).
  BOOL SetAtGrow(int index, StyleComponent* component);
  // Frees the component of slot index and moves the following pointers down
  // one slot; the capacity stays.
  void RemoveAt(int index);
  // Frees every component, last slot first, and the pointer block.
  void DestroyAll() { SetSize(0); }

  int GetSize() const { return slots_.GetSize(); }
  int GetCapacity() const { return slots_.GetCapacity(); }
  // NULL outside the array and for an empty slot.
  StyleComponent* GetAt(int index) const;
  // The first component of that kind and, when id is not 0, that id.
  StyleComponent* FindFirst(ULONG kind, ULONG id) const;
  int IndexOfFirst(ULONG kind, ULONG id) const;

 private:
  GrowArray<StyleComponent*> slots_;
};

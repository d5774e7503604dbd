/*
 * Wraps a growable pointer array and ties each component's lifetime to its slot. Shrinking or
 * removing deletes the components dropped, while storing a pointer never frees the old one.
 */
#include "services/obrant/styles/style_component_array.h"

#include <cstring>

BOOL StyleComponentArray::SetSize(int newSize, int growBy) {
  if (newSize < 0) return slots_.SetSize(newSize, growBy);
  StyleComponent** data = slots_.GetData();
  // Frees from the last slot down; going from size 5 to 2 frees slots 4, 3 and 2.
  for (int i = slots_.GetSize(); i-- > newSize;) {
    delete data[i];
    data[i] = nullptr;
  }
  return slots_.SetSize(newSize, growBy);
}

BOOL StyleComponentArray::SetAtGrow(int index, StyleComponent* component) {
  return slots_.SetAtGrow(index, component);
}

void StyleComponentArray::RemoveAt(int index) {
  const int size = slots_.GetSize();
  if (index < 0 || index >= size) return;
  StyleComponent** data = slots_.GetData();
  delete data[index];
  std::memmove(data + index, data + index + 1, sizeof(StyleComponent*) * size_t(size - index - 1));
  // Cleared so the moved last pointer is held only once before the size drops.
  data[size - 1] = nullptr;
  slots_.SetSize(size - 1, -1);
}

StyleComponent* StyleComponentArray::GetAt(int index) const {
  return index >= 0 && index < slots_.GetSize() ? slots_.GetData()[index] : nullptr;
}

int StyleComponentArray::IndexOfFirst(ULONG kind, ULONG id) const {
  for (int i = 0; i < slots_.GetSize(); ++i) {
    const StyleComponent* component = slots_.GetData()[i];
    // An id of 0 matches any id.
    if (component != nullptr && component->kind() == kind && (id == 0 || component->id() == id)) return i;
  }
  return -1;
}

StyleComponent* StyleComponentArray::FindFirst(ULONG kind, ULONG id) const { return GetAt(IndexOfFirst(kind, id)); }

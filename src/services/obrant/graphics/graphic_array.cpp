#include <new>

#include "services/obrant/graphics/graphic.h"

namespace {

// Static storage, as the original's static array: building it allocates
// nothing, so it cannot fail.
alignas(Graphic) unsigned char g_storage[kGraphicArrayLength][sizeof(Graphic)];
bool g_built = false;

Graphic* Element(ULONG i) { return std::launder(reinterpret_cast<Graphic*>(g_storage[i])); }

}  // namespace

void BuildGraphicArray() {
  if (g_built) return;
  for (ULONG i = 0; i < kGraphicArrayLength; ++i) new (g_storage[i]) Graphic();
  g_built = true;
}

void DestroyGraphicArray() {
  if (!g_built) return;
  for (ULONG i = kGraphicArrayLength; i-- > 0;) Element(i)->~Graphic();
  g_built = false;
}

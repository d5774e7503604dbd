/*
 * Removes one material component from a style's component array, and compares two arrays into
 * change-mask bits. The comparison looks only at the first texture, bump map and skybox of each
 * array. Differ treats two absent components as alike and calls IsEqual only when both are
 * present.
 */
#include "services/obrant/styles/component_lists.h"

#include "services/obrant/styles/change_mask.h"

namespace {

// Exactly one present, or both present and unequal.
bool Differ(const StyleComponent* a, const StyleComponent* b) {
  // One NULL and one present gives true, so a texture in one array against none in the other sets
  // the bit; both NULL falls through to false.
  if ((a == nullptr) != (b == nullptr)) return true;
  return a != nullptr && !a->IsEqual(*b);
}

}  // namespace

void RemoveMaterialComponent(StyleComponentArray& components, ULONG kind, ULONG id) {
  const int index = components.IndexOfFirst(kind, id);
  if (index < 0) return;
  if (components.GetSize() == 1) {
    components.SetSize(0);
  } else {
    components.RemoveAt(index);
  }
}

ULONG CompareComponentLists(const StyleComponentArray& a, const StyleComponentArray& b) {
  ULONG mask = 0;
  const StyleComponent* ta = a.FindFirst(kComponentTextureMap, kComponentTexture);
  const StyleComponent* tb = b.FindFirst(kComponentTextureMap, kComponentTexture);
  const StyleComponent* ba = a.FindFirst(kComponentTextureMap, kComponentBumpMap);
  const StyleComponent* bb = b.FindFirst(kComponentTextureMap, kComponentBumpMap);
  // Texture and bump map share one bit: a difference in either one sets ChangeMaskTexture.
  if (Differ(ta, tb) || Differ(ba, bb)) mask |= ChangeMaskTexture;
  const StyleComponent* sa = a.FindFirst(kComponentSkyboxKind, 0);
  const StyleComponent* sb = b.FindFirst(kComponentSkyboxKind, 0);
  // IsEqual compares the ids too.
  if (Differ(sa, sb)) mask |= ChangeMaskSkybox;
  return mask;
}

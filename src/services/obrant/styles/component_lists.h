// Operations on the material component array of a style.
#pragma once

#include "services/obrant/styles/style_component_array.h"

// Frees the first component of that kind and, when id is not 0, that id, and
// closes the gap; nothing when there is none. The only element empties the
// array.
void RemoveMaterialComponent(StyleComponentArray& components, ULONG kind, ULONG id);

// The change-mask bits of two material component arrays, from the first
// texture, bump map and skybox of each: ChangeMaskTexture when a texture or
// bump map is in one only or the two differ, ChangeMaskSkybox likewise for
// the skybox (any id). 0 when both groups are alike.
ULONG CompareComponentLists(const StyleComponentArray& a, const StyleComponentArray& b);

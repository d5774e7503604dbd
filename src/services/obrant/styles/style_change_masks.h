// Comparing and assigning style sets group by group into change masks
// (change_mask.h). Floats compare as floats, without tolerance.
#pragma once

#include "services/obrant/styles/style_attribute_set.h"

// Bits 0-3 and 10-22 for the material parts.
ULONG MaterialDifference(const StyleAttributeSet& a, const StyleAttributeSet& b);
// The whole-set mask; a's hidden-line independence bits and view flags decide
// the derived bits. View components, lights and the view reserved word take
// no part.
ULONG AttributeDifference(const StyleAttributeSet& a, const StyleAttributeSet& b);
// Assigns the material part group by group; the groups that changed.
ULONG AssignMaterial(StyleAttributeSet& target, const StyleAttributeSet& source);
// Assigns the whole set; the groups that changed. Fog, lights, background
// and the first texture and skybox view components are copied whatever the
// mask says.
ULONG AssignAttributes(StyleAttributeSet& target, const StyleAttributeSet& source);
// The same, with *result the first part that could not be copied
// (E_OUTOFMEMORY when memory ran out), else S_OK: the target then holds
// some parts of source and not others, which assigning again completes.
ULONG AssignAttributes(StyleAttributeSet& target, const StyleAttributeSet& source, HRESULT* result);

// When two attribute sets are one style, which lets the style registry share
// one set among all entries with equal data, and a hash that agrees with it,
// by which the registry's pool is indexed.
#pragma once

#include "platform/win_types.h"

class StyleAttributeSet;

// Whether two sets are one style: no change-mask difference, and equal in
// every stored part the mask leaves out (components, background, fog,
// lights).
BOOL IsSameStyle(const StyleAttributeSet& a, const StyleAttributeSet& b);

// Equal for any two sets that IsSameStyle takes as one. It reads only what
// IsSameStyle compares exactly; the vectors that it compares within a
// tolerance (skybox directions, gradient centres) stay out of it.
ULONG SameStyleHash(const StyleAttributeSet& set);

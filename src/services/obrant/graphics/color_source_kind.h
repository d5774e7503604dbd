// ColorSourceKind: the encodings of a 4-byte colour value in the host's
// description records, and their conversion to a ColorRGBA.
#pragma once

#include <cstdint>

#include "services/obrant/graphics/color_rgba.h"

enum class ColorSourceKind : uint32_t {
  RgbBytes = 0,      // red, green, blue, (ignored)
  RgbaBytes = 1,     // red, green, blue, alpha
  PaletteIndex = 2,  // (ignored) x 3, index of a system palette entry
  ColorRef = 3,      // a COLORREF
};

// Any kind outside the four, and a palette entry that cannot be had (no
// active window, no device context, no entry), give opaque red.
ColorRGBA ColorToRGBA(ColorSourceKind kind, const uint8_t value[4]);

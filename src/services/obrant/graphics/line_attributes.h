// LineAttributes: the edge-line properties of a material; 28 bytes in the
// style stream, in field order.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "services/obrant/graphics/color_rgba.h"

struct LineAttributes {
  float width;
  // Every builder sets it equal to the width.
  float secondWidth;
  // Repeat factor of the pattern.
  uint16_t patternScale;
  // A 16-bit on/off mask; 0xFFFF is an unbroken line.
  uint16_t pattern;
  ColorRGBA color;

  // Width 1, unbroken, mid grey (128/255), opaque.
  void SetDefaults();
};

// The 28-byte stream form: width, second width, pattern scale, pattern,
// colour. A read fails, with the fields read so far changed, at the first
// short read.
HRESULT ReadLineAttributes(IStream* stream, LineAttributes* value);
HRESULT WriteLineAttributes(IStream* stream, const LineAttributes& value);

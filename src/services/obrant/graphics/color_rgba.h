// ColorRGBA: a colour of four floats, red, green, blue and alpha, each meant
// to lie in 0..1; 16 bytes in every stream.
#pragma once

#include "platform/win_types.h"

struct ColorRGBA {
  float r;
  float g;
  float b;
  float a;

  // Opaque red, the colour of anything not otherwise given.
  ColorRGBA();
  ColorRGBA(float red, float green, float blue, float alpha);

  // Bytes 0, 1 and 2 of the value as red, green and blue; alpha 1.0.
  static ColorRGBA FromColorRef(const COLORREF& value);
  // Each of red, green and blue times 255, clamped to 0..255 and truncated;
  // alpha is dropped.
  COLORREF ToColorRef() const;
  // Exact comparisons of all four floats.
  BOOL IsEqual(const ColorRGBA& other) const;
  BOOL NotEqual(const ColorRGBA& other) const;
  void Assign(const ColorRGBA& other);
};

#include "services/obrant/graphics/color_rgba.h"

namespace {

// The single-precision 1/255 that stored colours were made with: a byte
// scaled by it and back by 255 truncates to the same byte.
constexpr float kByteScale = 0.003921569f;

DWORD ChannelByte(float value) {
  const double product = value * 255.0;
  // Not above 0 also catches a NaN from a damaged style.
  if (!(product > 0.0)) return 0;
  if (product > 255.0) return 255;
  return DWORD(product);
}

}  // namespace

ColorRGBA::ColorRGBA() : r(1.0f), g(0.0f), b(0.0f), a(1.0f) {}

ColorRGBA::ColorRGBA(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

ColorRGBA ColorRGBA::FromColorRef(const COLORREF& value) {
  return ColorRGBA(float(GetRValue(value)) * kByteScale, float(GetGValue(value)) * kByteScale,
                   float(GetBValue(value)) * kByteScale, 1.0f);
}

COLORREF ColorRGBA::ToColorRef() const { return ChannelByte(r) | ChannelByte(g) << 8 | ChannelByte(b) << 16; }

BOOL ColorRGBA::IsEqual(const ColorRGBA& other) const {
  return r == other.r && g == other.g && b == other.b && a == other.a ? TRUE : FALSE;
}

BOOL ColorRGBA::NotEqual(const ColorRGBA& other) const { return IsEqual(other) ? FALSE : TRUE; }

void ColorRGBA::Assign(const ColorRGBA& other) {
  r = other.r;
  g = other.g;
  b = other.b;
  a = other.a;
}

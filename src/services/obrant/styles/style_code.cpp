#include "services/obrant/styles/style_code.h"

#include "services/obrant/styles/material_record.h"

namespace {

// Stored documents were decoded with these single-precision constants, so
// shininess and reflectivity are k x (1/7 as a float), which for some k
// differs in the last bit from the refraction's k / 7.
constexpr float kChannelScale = 0.003921569f;
constexpr float kSeventh = 0.14285715f;

}  // namespace

COLORREF UnpackColor(const ULONG* code, ColorRGBA* out) {
  const ULONG v = *code;
  const ULONG r = (v & 0xF) << 4;
  const ULONG g = v & 0xF0;
  const ULONG b = (v >> 4) & 0xF0;
  const ULONG a = (v >> 8) & 0xF0;
  if (out != nullptr)
    *out = ColorRGBA(float(r) * kChannelScale, float(g) * kChannelScale, float(b) * kChannelScale,
                     float(a) * kChannelScale);
  return r | (g << 8) | (b << 16);
}

float UnpackFraction(ULONG value, int bits) {
  if (bits <= 0) return 0.0f;
  // Above 31 bits every bit of the value counts.
  const ULONG mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return float(double(value & mask) / double(mask));
}

void MaterialRecord::SetColors(const ColorRGBA& colour, BYTE mask) {
  if (mask & 1) edgeLines.color = colour;
  if (mask & 2) ambient = colour;
  if (mask & 4) diffuse = colour;
  if (mask & 8) specular = colour;
  if (mask & 16) emission = colour;
}

void MaterialRecord::DecodeStyleCode(const ULONG* code) {
  Reset();
  ColorRGBA colour;
  UnpackColor(code, &colour);
  shininess = float(((*code >> 16) & 7) * kSeventh);
  reflectivity = float(((*code >> 19) & 7) * kSeventh);
  refraction = UnpackFraction((*code >> 22) & 7, 3);
  SetColors(colour, 7);
  reserved = 0;
}

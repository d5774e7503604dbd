// Packed style codes: a document style id with bit 30 set that carries the
// whole material in itself, so that a document can name a plain coloured
// style without storing it in a library. Bits 0-15 are the red, green, blue
// and alpha nibbles (each the high nibble of its 8-bit channel), bits 16-18
// the shininess, 19-21 the reflectivity and 22-24 the refraction, each in
// sevenths.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/graphics/color_rgba.h"

constexpr ULONG kPackedStyleCodeBit = 0x40000000;

inline BOOL IsPackedStyleCode(ULONG id) { return (id & kPackedStyleCodeBit) != 0; }

// The nibbles as 8-bit channels (n << 4: 15 gives 240, never 255). out, when
// given, receives each channel times the single-precision 1/255, alpha
// included. The result is the COLORREF of red, green and blue.
COLORREF UnpackColor(const ULONG* code, ColorRGBA* out);
// (value AND (2^bits - 1)) / (2^bits - 1); 0 for bits of 0 or less.
float UnpackFraction(ULONG value, int bits);

/*
 * Converts a 4-byte colour value in one of the ColorSourceKind encodings into a ColorRGBA, scaling
 * bytes by the same 1/255 as ColorRGBA::FromColorRef. A palette index is looked up in the system
 * palette through the active window's device context.
 */
#include "services/obrant/graphics/color_source_kind.h"

#include "platform/byte_codec.h"
#include "platform/gdi.h"

namespace {

constexpr float kByteScale = 0.003921569f;

ColorRGBA FromBytes(uint8_t red, uint8_t green, uint8_t blue, float alpha) {
  return ColorRGBA(float(red) * kByteScale, float(green) * kByteScale, float(blue) * kByteScale, alpha);
}

ColorRGBA FromSystemPalette(uint8_t index) {
  HWND window = GetActiveWindow();
  if (window == nullptr) return ColorRGBA();
  HDC dc = GetDC(window);
  if (dc == nullptr) return ColorRGBA();
  PALETTEENTRY entry = {};
  // The device context is released right after the lookup, before the count is checked, so no path
  // past GetDC keeps it.
  const UINT got = GetSystemPaletteEntries(dc, index, 1, &entry);
  ReleaseDC(window, dc);
  if (got == 0) return ColorRGBA();
  return FromBytes(entry.peRed, entry.peGreen, entry.peBlue, 1.0f);
}

}  // namespace

ColorRGBA ColorToRGBA(ColorSourceKind kind, const uint8_t value[4]) {
  switch (kind) {
    case ColorSourceKind::RgbBytes:
      return FromBytes(value[0], value[1], value[2], 1.0f);
    case ColorSourceKind::RgbaBytes:
      return FromBytes(value[0], value[1], value[2], float(value[3]) * kByteScale);
    case ColorSourceKind::PaletteIndex:
      return FromSystemPalette(value[3]);
    case ColorSourceKind::ColorRef: {
      COLORREF colorRef = 0;
      // The four bytes are read as one u32 by ByteReader and handed to FromColorRef.
      ByteReader(value, 4).ReadU32(&colorRef);
      return ColorRGBA::FromColorRef(colorRef);
    }
  }
  return ColorRGBA();
}

// HiddenLineAttributes: how the hidden edges of a view style are drawn; the
// 28 bytes of LineAttributes, then the independence bits and the dim factor
// (36 bytes in the style stream).
#pragma once

#include <cstdint>

#include "services/obrant/graphics/line_attributes.h"

struct HiddenLineAttributes : LineAttributes {
  // A clear bit lets that hidden-line value follow the edge lines when style
  // changes are compared.
  static constexpr uint32_t kOwnColor = 0x1;
  static constexpr uint32_t kOwnPattern = 0x2;
  static constexpr uint32_t kOwnWidths = 0x4;

  uint32_t independenceBits;
  // Applied to hidden lines; shown as "Dim By %" in style descriptions.
  float dimFactor;

  // Width 1, dashed (0xF0F0), light grey (192/255), opaque, following the
  // edge lines in everything, dimmed by half.
  void SetDefaults();
};

// The 36-byte stream form: the 28 bytes of the line attributes, the
// independence bits, the dim factor.
HRESULT ReadHiddenLineAttributes(IStream* stream, HiddenLineAttributes* value);
HRESULT WriteHiddenLineAttributes(IStream* stream, const HiddenLineAttributes& value);

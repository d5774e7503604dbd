/*
 * Checks ColorToRGBA for each kind. Kind 0 scales three bytes and sets alpha to 1, kind 1 scales
 * all four, and kind 3 reads the bytes as a COLORREF. Kinds 2, 4, 7 and an out-of-range value give
 * opaque red.
 */
#include <gtest/gtest.h>

#include "services/obrant/graphics/color_source_kind.h"

namespace {

// The same factor that FromColorRef's test multiplies by, so the expected floats are built exactly
// as the results are, and the exact IsEqual comparison can hold.
constexpr float kScale = 0.003921569f;

}  // namespace

TEST(ColorToRGBA, ByKind) {
  const uint8_t value[4] = {0x10, 0x80, 0xFF, 0x40};
  struct Case {
    uint32_t kind;
    ColorRGBA expected;
  };
  const ColorRGBA red(1.0f, 0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      {0, {0x10 * kScale, 0x80 * kScale, 0xFF * kScale, 1.0f}},
      {1, {0x10 * kScale, 0x80 * kScale, 0xFF * kScale, 0x40 * kScale}},
      {2, red},  // no active window here, so no palette
      {3, ColorRGBA::FromColorRef(0x00FF8010)},
      {4, red},
      {7, red},
      {0xFFFFFFFF, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const ColorRGBA got = ColorToRGBA(static_cast<ColorSourceKind>(c.kind), value);
    EXPECT_TRUE(got.IsEqual(c.expected)) << got.r << " " << got.g << " " << got.b << " " << got.a;
  }
}

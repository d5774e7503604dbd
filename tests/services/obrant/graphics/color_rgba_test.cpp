/*
 * Tests ColorRGBA. The default is opaque red. ToColorRef clamps each channel to 0..1, scales it by
 * 255, truncates, and puts red in the low byte. FromColorRef ignores the fourth byte and sets
 * alpha to 1. Every byte value must survive the round trip, and equality is exact and includes
 * alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/obrant/graphics/color_rgba.h"

TEST(ColorRGBA, DefaultIsOpaqueRed) {
  const ColorRGBA c;
  EXPECT_EQ(1.0f, c.r);
  EXPECT_EQ(0.0f, c.g);
  EXPECT_EQ(0.0f, c.b);
  EXPECT_EQ(1.0f, c.a);
  // Red occupies the low byte of the COLORREF, so full red is 0x0000FF.
  EXPECT_EQ(0x0000FFu, c.ToColorRef());
}

TEST(ColorRGBA, ToColorRefClampsThenTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    ColorRGBA color;
    COLORREF expected;
  };
  // For example, 0.5 × 255 = 127.5 truncates to 127 = 0x7F in every channel. Out-of-range values
  // and infinities clamp to 0x00 or 0xFF.
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1.0f}, 0x7F7F7F},
      {{1.2f, -0.3f, 1.0f, 0.0f}, 0xFF00FF},
      {{1.0f, 0.999f, 0.0f, 1.0f}, 0x00FEFF},  // 254.745 truncates to 254
      {{0.003f, 0.004f, -0.0f, 1.0f}, 0x000100},  // 0.765 and 1.02
      {{inf, -inf, 100.0f, 1.0f}, 0xFF00FF},
      {{nan, 0.25f, nan, 1.0f}, 0x003F00},  // a NaN channel is not above 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.color.r << ", " << c.color.g << ", " << c.color.b);
    EXPECT_EQ(c.expected, c.color.ToColorRef());
  }
}

TEST(ColorRGBA, FromColorRefScalesBytesAndIgnoresTheFourth) {
  const ColorRGBA c = ColorRGBA::FromColorRef(0xFF8000);
  EXPECT_EQ(0.0f, c.r);
  // Bytes are scaled by multiplying by 0.003921569f, not by dividing by 255, so the exact check
  // uses that product and the FLOAT_EQ check allows for the few-ulp difference.
  EXPECT_EQ(128 * 0.003921569f, c.g);
  EXPECT_FLOAT_EQ(128.0f / 255.0f, c.g);
  EXPECT_EQ(1.0f, c.b);
  EXPECT_EQ(1.0f, c.a);
  // The top byte 0x7A is dropped, so the colour equals the one from 0xFF8000, alpha 1 included.
  EXPECT_TRUE(ColorRGBA::FromColorRef(0x7AFF8000).IsEqual(c));
}

TEST(ColorRGBA, EveryByteSurvivesTheRoundTrip) {
  for (COLORREF n = 0; n < 256; ++n) {
    // Red gets n, green 255 - n and blue n ^ 0x5A, so each channel sees every byte value over the
    // loop.
    const COLORREF value = n | (255 - n) << 8 | (n ^ 0x5A) << 16;
    EXPECT_EQ(value, ColorRGBA::FromColorRef(value).ToColorRef()) << n;
  }
}

TEST(ColorRGBA, ComparisonIsExactAndIncludesAlpha) {
  const ColorRGBA opaque(0.2f, 0.4f, 0.6f, 1.0f);
  const ColorRGBA clear(0.2f, 0.4f, 0.6f, 0.0f);
  // Alpha has no place in a COLORREF, so colours that differ only in alpha convert to the same
  // value but still compare unequal.
  EXPECT_EQ(opaque.ToColorRef(), clear.ToColorRef());
  EXPECT_FALSE(opaque.IsEqual(clear));
  EXPECT_TRUE(opaque.NotEqual(clear));
  // A one-ulp change in red is enough for NotEqual.
  const ColorRGBA nudged(std::nextafter(0.2f, 1.0f), 0.4f, 0.6f, 1.0f);
  EXPECT_TRUE(opaque.NotEqual(nudged));
  ColorRGBA copy;
  copy.Assign(clear);
  EXPECT_TRUE(copy.IsEqual(clear));
  EXPECT_FALSE(copy.NotEqual(clear));
}

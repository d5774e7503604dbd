/*
 * Checks what SetDefaults puts in the edge-line and hidden-line records. Both get unit widths, a
 * pattern scale of 1 and a grey colour. Hidden lines also get their own pattern, no independence
 * bits and a dim factor of one half. A hidden-line record also reads as a LineAttributes.
 */
#include <gtest/gtest.h>

#include "services/obrant/graphics/hidden_line_attributes.h"
#include "services/obrant/graphics/line_attributes.h"

TEST(LineAttributes, Defaults) {
  LineAttributes edges;
  edges.SetDefaults();
  EXPECT_EQ(1.0f, edges.width);
  EXPECT_EQ(1.0f, edges.secondWidth);
  EXPECT_EQ(1, edges.patternScale);
  EXPECT_EQ(0xFFFF, edges.pattern);
  // 0.50196081 is 128/255, so the colour converts back to 0x808080.
  EXPECT_EQ(0.50196081f, edges.color.r);
  EXPECT_TRUE(edges.color.IsEqual(ColorRGBA(0.50196081f, 0.50196081f, 0.50196081f, 1.0f)));
  EXPECT_EQ(0x808080u, edges.color.ToColorRef());
}

TEST(HiddenLineAttributes, Defaults) {
  HiddenLineAttributes hidden;
  hidden.SetDefaults();
  EXPECT_EQ(1.0f, hidden.width);
  EXPECT_EQ(1.0f, hidden.secondWidth);
  EXPECT_EQ(1, hidden.patternScale);
  EXPECT_EQ(0xF0F0, hidden.pattern);
  // 192/255 rounded once, not 192 times the rounded 1/255 (0.75294125).
  EXPECT_TRUE(hidden.color.IsEqual(ColorRGBA(0.75294119f, 0.75294119f, 0.75294119f, 1.0f)));
  EXPECT_EQ(0xC0C0C0u, hidden.color.ToColorRef());
  EXPECT_EQ(0u, hidden.independenceBits);
  EXPECT_EQ(0.5f, hidden.dimFactor);

  // The hidden-line record is read wherever an edge-line record is.
  const LineAttributes& asEdges = hidden;
  EXPECT_EQ(0xF0F0, asEdges.pattern);
}

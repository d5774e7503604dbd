/*
 * Fills the twenty-entry palette from a table of float red, green and blue triples, giving each
 * colour an alpha of 1.
 */
#include "services/obrant/graphics/static_colours.h"

ColorRGBA PaletteColours[kPaletteColourCount];

void BuildPaletteColours() {
  // The rows follow the colour order given with PaletteColours. The last row, 0.2 grey, is the
  // charcoal entry.
  static const float kChannels[kPaletteColourCount][3] = {
      {1.0f, 0.0f, 0.0f},   {0.5f, 0.0f, 0.0f},   {0.0f, 1.0f, 0.0f},  {0.0f, 0.5f, 0.0f},   {0.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, 0.5f},   {0.0f, 1.0f, 1.0f},   {0.0f, 0.5f, 0.5f},  {1.0f, 0.0f, 1.0f},   {0.5f, 0.0f, 0.5f},
      {1.0f, 1.0f, 0.0f},   {0.5f, 0.5f, 0.0f},   {1.0f, 0.5f, 0.0f},  {0.5f, 0.25f, 0.0f},  {1.0f, 1.0f, 1.0f},
      {0.75f, 0.75f, 0.75f}, {0.5f, 0.5f, 0.5f},  {0.25f, 0.25f, 0.25f}, {0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.2f},
  };
  for (int i = 0; i < kPaletteColourCount; ++i)
    PaletteColours[i] = ColorRGBA(kChannels[i][0], kChannels[i][1], kChannels[i][2], 1.0f);
}

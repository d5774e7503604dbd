// The palette of twenty process-wide colours that the graphics services build
// at load; they never change afterwards.
#pragma once

#include "services/obrant/graphics/color_rgba.h"

constexpr int kPaletteColourCount = 20;

// In this order: red, dark red, green, dark green, blue, dark blue, cyan,
// dark cyan, magenta, dark magenta, yellow, olive, orange, brown, white,
// light grey, grey, dark grey, black and charcoal (0.2), all opaque. Opaque
// red everywhere until BuildPaletteColours has run.
extern ColorRGBA PaletteColours[kPaletteColourCount];

// Start-up step.
void BuildPaletteColours();

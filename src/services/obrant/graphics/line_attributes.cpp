#include "services/obrant/graphics/line_attributes.h"

void LineAttributes::SetDefaults() {
  width = 1.0f;
  secondWidth = 1.0f;
  patternScale = 1;
  pattern = 0xFFFF;
  const float grey = 128.0f / 255.0f;
  color = ColorRGBA(grey, grey, grey, 1.0f);
}

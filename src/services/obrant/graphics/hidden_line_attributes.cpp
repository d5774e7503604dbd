#include "services/obrant/graphics/hidden_line_attributes.h"

void HiddenLineAttributes::SetDefaults() {
  width = 1.0f;
  secondWidth = 1.0f;
  patternScale = 1;
  pattern = 0xF0F0;
  const float grey = 192.0f / 255.0f;
  color = ColorRGBA(grey, grey, grey, 1.0f);
  independenceBits = 0;
  dimFactor = 0.5f;
}

/*
 * Fills TheRenderCacheSettings from the render flags. Each flag takes its default when unset, and
 * only RenderCacheInfoMap defaults to on.
 */
#include "services/obrant/graphics/render_cache_settings.h"

#include "services/obrant/render_settings.h"

RenderCacheSettings TheRenderCacheSettings = {};

void ReadRenderCacheSettings() {
  RenderCacheSettings& s = TheRenderCacheSettings;
  s.floatVertices = ReadRenderFlag("FloatVertices", 0) != 0;
  s.useLocalDisplayLists = ReadRenderFlag("UseLocalDisplayLists", 0) != 0;
  s.renderCacheInfoMap = ReadRenderFlag("RenderCacheInfoMap", 1) != 0;
  s.useUnifiedCache = ReadRenderFlag("UseUnifiedCache", 0) != 0;
}

// The render settings of the render cache, read once at start-up.
#pragma once

#include "platform/win_types.h"

struct RenderCacheSettings {
  BOOL floatVertices;         // FloatVertices (default 0): read, no effect
  BOOL useLocalDisplayLists;  // UseLocalDisplayLists (default 0): read, no effect
  BOOL renderCacheInfoMap;    // RenderCacheInfoMap (default 1): caches enter the RenderCacheRegistry
  BOOL useUnifiedCache;       // UseUnifiedCache (default 0): Load looks into "UnifiedCache" first
};

// All zero until ReadRenderCacheSettings runs. Tests change the values in
// place.
extern RenderCacheSettings TheRenderCacheSettings;

// Reads the four settings in their load order.
void ReadRenderCacheSettings();

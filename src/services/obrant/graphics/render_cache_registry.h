// RenderCacheRegistry: the process-wide map from every live render cache to
// itself, kept while the setting RenderCacheInfoMap is on. Nothing reads it;
// it lets a debugger find every cache of the process.
#pragma once

#include "services/obrant/pointer_map.h"

class RenderCache;

// NULL until the first cache enters it, and again once the last has left.
extern PointerMap* RenderCacheRegistry;

// Nothing when the registry does not exist and RenderCacheInfoMap is off;
// otherwise the registry is made when needed and map[cache] := cache.
void RegisterRenderCache(RenderCache* cache);
// Removes the cache; an empty registry is deleted.
void UnregisterRenderCache(RenderCache* cache);

#include "services/obrant/graphics/render_cache_registry.h"

#include <new>

#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/graphics/render_cache_settings.h"

namespace {

constexpr ULONG kRegistryAssocBlockSize = 10;

}  // namespace

PointerMap* RenderCacheRegistry = nullptr;

// Caches are made and destroyed by the graphic handles of any apartment; the
// geometry lock, which their loads hold anyway, keeps the map whole.
void RegisterRenderCache(RenderCache* cache) {
  CriticalSectionLock lock(&GeometryLock);
  if (RenderCacheRegistry == nullptr) {
    if (!TheRenderCacheSettings.renderCacheInfoMap) return;
    // One entry per live cache, so the map grows with the documents open.
    RenderCacheRegistry = new (std::nothrow) PointerMap(kRegistryAssocBlockSize, true);
    if (RenderCacheRegistry == nullptr) return;
  }
  if (void** value = (*RenderCacheRegistry)[cache]) *value = cache;
}

void UnregisterRenderCache(RenderCache* cache) {
  CriticalSectionLock lock(&GeometryLock);
  if (RenderCacheRegistry == nullptr) return;
  RenderCacheRegistry->RemoveKey(cache);
  if (RenderCacheRegistry->GetCount() == 0) {
    delete RenderCacheRegistry;
    RenderCacheRegistry = nullptr;
  }
}

/*
 * Creates the in-memory compressed store once, when the unified-cache setting is on, and records
 * the creation result.
 */
#include "services/obrant/graphics/unified_cache_store.h"

#include "services/obrant/graphics/render_cache_settings.h"

ICompressedStorage* UnifiedCacheStore = nullptr;
HRESULT UnifiedCacheStoreResult = E_OUTOFMEMORY;

void CreateUnifiedCacheStore() {
  // A second call, or a call with the setting off, changes nothing. With the setting off the
  // result stays E_OUTOFMEMORY.
  if (UnifiedCacheStore != nullptr || !TheRenderCacheSettings.useUnifiedCache) return;
  UnifiedCacheStoreResult = CreateCompressedStorage(&UnifiedCacheStore, nullptr, nullptr, 0);
  // A failed creation leaves the pointer NULL.
  if (FAILED(UnifiedCacheStoreResult)) UnifiedCacheStore = nullptr;
}

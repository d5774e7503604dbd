// The unified cache store: one in-memory compressed storage into which a
// render-cache load lays the image of a document's "UnifiedCache" stream.
// Made at start-up when UseUnifiedCache is set; it lives until the process
// ends. Used under the geometry lock, like every render-cache load.
#pragma once

#include "services/obrant/icompressed_storage.h"

// NULL when the setting is off or the store could not be made.
extern ICompressedStorage* UnifiedCacheStore;
// The creation result, kept and reported nowhere: E_OUTOFMEMORY while the
// store has not been made.
extern HRESULT UnifiedCacheStoreResult;

// Start-up, after the render-cache settings are read.
void CreateUnifiedCacheStore();

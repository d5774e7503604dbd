/*
 * Defines the render-cache lock and its start-up and teardown calls.
 */
#include "services/obrant/graphics/render_cache_lock.h"

CRITICAL_SECTION RenderCacheLock;

void CreateRenderCacheLock() { InitializeCriticalSection(&RenderCacheLock); }

void DeleteRenderCacheLock() { DeleteCriticalSection(&RenderCacheLock); }

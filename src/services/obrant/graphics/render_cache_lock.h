// The render-cache lock: held while a level's edge lines are rebuilt. It is
// taken after the geometry lock (geometry_lock.h), never before it.
#pragma once

#include "platform/sync.h"

extern CRITICAL_SECTION RenderCacheLock;

// Start-up and teardown.
void CreateRenderCacheLock();
void DeleteRenderCacheLock();

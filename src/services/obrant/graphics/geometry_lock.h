// The geometry lock: one process-wide lock for the geometry state that loads
// on several threads really share: the render-cache registry, the unified
// cache store (a load from it holds the lock throughout), the making of the
// threads' GDATA scratch allocators and of the GRAPHIC allocators, and the
// Graphic class counts other than the instance count, which is atomic. A
// plain load reads into its thread's own GDATA scratch and takes elements
// from the pools, which lock themselves, so it holds no lock. It is
// recursive. Code that holds the render-cache lock holds this one already:
// it is never taken after the render-cache lock.
#pragma once

#include "platform/sync.h"

extern CRITICAL_SECTION GeometryLock;

// Start-up and teardown.
void CreateGeometryLock();
void DeleteGeometryLock();
// Between the two: code that also runs before the start-up step or after
// the teardown one takes the lock only then.
bool IsGeometryLockMade();

// The geometry lock: one process-wide lock for the shared scratch of the
// graphic record reader. Reading a buffer record resets the "GDATA" allocator
// and then fills it, and takes buffer and node objects from the element
// pools, which have no lock of their own; so records are read under this
// lock, and so are the render-cache loads and the FacetReader calls that read
// them. It is recursive: a loader holds it while the record readers take it
// again. It is taken before the render-cache lock, never after it.
#pragma once

#include "platform/sync.h"

extern CRITICAL_SECTION GeometryLock;

// Start-up and teardown.
void CreateGeometryLock();
void DeleteGeometryLock();

class GeometryLockGuard {
 public:
  GeometryLockGuard() { EnterCriticalSection(&GeometryLock); }
  ~GeometryLockGuard() { LeaveCriticalSection(&GeometryLock); }
  GeometryLockGuard(const GeometryLockGuard&) = delete;
  GeometryLockGuard& operator=(const GeometryLockGuard&) = delete;
};

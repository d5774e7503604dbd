// The geometry lock: one process-wide lock for the shared scratch of the
// graphic record reader. Reading a buffer record resets the "GDATA" allocator
// and then fills it, so records are read under this lock, and so are the
// render-cache loads and the FacetReader calls that read them. The element
// pools of buffer and node objects have no lock of their own: the geometry
// helpers that take or give back pool objects hold this one. It is
// recursive, so a loader holds it while the readers and helpers take it
// again. Code that holds the render-cache lock holds this one already: it is
// never taken after the render-cache lock.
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

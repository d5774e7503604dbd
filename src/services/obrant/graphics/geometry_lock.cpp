#include "services/obrant/graphics/geometry_lock.h"

CRITICAL_SECTION GeometryLock;

namespace {

// Changes only at start-up and teardown, when one thread runs.
bool Made = false;

}  // namespace

void CreateGeometryLock() {
  InitializeCriticalSection(&GeometryLock);
  Made = true;
}

void DeleteGeometryLock() {
  Made = false;
  DeleteCriticalSection(&GeometryLock);
}

bool IsGeometryLockMade() { return Made; }

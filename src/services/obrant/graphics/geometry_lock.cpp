#include "services/obrant/graphics/geometry_lock.h"

CRITICAL_SECTION GeometryLock;

void CreateGeometryLock() { InitializeCriticalSection(&GeometryLock); }

void DeleteGeometryLock() { DeleteCriticalSection(&GeometryLock); }

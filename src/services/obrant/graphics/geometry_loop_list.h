// GeometryLoopList: the loops of a record (geometry types 25 and 125, and the
// trimming loops of a NurbsSurfaceRecord).
#pragma once

#include <cstdint>

#include "services/obrant/graphics/geometry_loop.h"

struct GeometryLoopList {
  GeometryLoop* loops;
  uint32_t count;
};

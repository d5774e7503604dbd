// NurbsSurfaceRecord: a B-spline surface description (geometry type 24).
#pragma once

#include <cstdint>

#include "services/obrant/graphics/geometry_loop_list.h"
#include "services/obrant/graphics/vector3.h"

struct NurbsSurfaceRecord {
  // u pole count x v pole count poles, the u index varying fastest.
  const Vector3* poles;
  // One weight per pole for a rational surface; NULL for a polynomial one.
  double* weights;
  double* uKnots;
  double* vKnots;
  // -1.0 in every record the system builds.
  double constant;
  uint32_t uPoleCount;
  uint32_t vPoleCount;
  uint32_t uKnotCount;
  uint32_t vKnotCount;
  uint32_t words[2];
  GeometryLoopList loops2D;
  GeometryLoopList loops3D;
  uint8_t uOrder;
  uint8_t vOrder;
  uint8_t flag;
  uint8_t flags[4];
  uint8_t reserved[2];
  // u min, v min, u max, v max.
  double parameterRange[4];
};

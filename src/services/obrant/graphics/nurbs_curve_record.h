// NurbsCurveRecord: a B-spline curve description (geometry types 27 and
// 127). The key interpolation of view animations fills one with a cubic fit
// and evaluates it.
#pragma once

#include <cstdint>

struct NurbsCurveRecord {
  // pole count poles of one, two or three doubles each, by the caller's
  // dimension.
  void* poles;
  // One weight per pole for a rational curve; NULL for a polynomial one.
  double* weights;
  double* knots;
  // -1.0 in every record the system builds.
  double constant;
  uint32_t poleCount;
  uint32_t knotCount;
  uint32_t words[2];
  uint8_t order;
  // 1, 0, 0 in every record the system builds.
  uint8_t flags[3];
};

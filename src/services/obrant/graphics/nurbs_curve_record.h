// NurbsCurveRecord: a B-spline curve description (geometry types 27, 3-D
// poles, and 127, 2-D poles); the key interpolation of view animations fits
// and evaluates its curves in the same record with poles of one, two or
// three doubles.
#pragma once

#include <cstdint>

struct NurbsCurveRecord {
  // poleCount poles of one, two or three doubles each, one after another.
  double* poles;
  // One weight per pole for a rational curve; NULL for a polynomial one.
  double* weights;
  double* knots;
  // -1.0 in every record the system builds.
  double constant;
  uint32_t poleCount;
  uint32_t knotCount;
  uint32_t words[2];
  uint8_t order;
  uint8_t flags[3];
};

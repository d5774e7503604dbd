// Matrix4: a 4x4 matrix, row-major, applied to row vectors with a fourth
// component 1. Row 3 holds the translation, column 3 the homogeneous terms.
#pragma once

#include "services/obrant/graphics/vector3.h"

struct Matrix4 {
  double m[4][4];
};

// p * m with the homogeneous divide. A w within 1e-10 of 0 divides by 1e-30
// instead, so that a point at infinity comes out huge rather than as a
// division fault.
Vector3 TransformPoint4(const Matrix4& m, const Vector3& p);

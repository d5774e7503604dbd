// Matrix3: a 3x3 matrix, row-major, applied to row vectors (v' = v * M).
#pragma once

#include "services/obrant/graphics/vector3.h"

struct Matrix3 {
  double m[3][3];
};

// v * m: a direction turned by the matrix.
Vector3 TransformVector3(const Vector3& v, const Matrix3& m);
// The rotation by the angle whose cosine is c and sine s about the unit axis,
// counter-clockwise when looking down the axis towards the origin.
Matrix3 AxisAngleMatrix(double c, double s, const Vector3& axis);

/*
 * Applies 3x3 matrices to row vectors and builds rotations from an axis and the cosine and sine of
 * an angle.
 */
#include "services/obrant/graphics/matrix3.h"

// Component j sums v times column j, so row i of m is the image of the i-th axis.
Vector3 TransformVector3(const Vector3& v, const Matrix3& m) {
  return Vector3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                 v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                 v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// With axis (0,0,1), c 0 and s 1, row 0 is (0,1,0), so (1,0,0) turns into (0,1,0).
Matrix3 AxisAngleMatrix(double c, double s, const Vector3& a) {
  const double t = 1.0 - c;
  Matrix3 r;
  r.m[0][0] = a.x * a.x * t + c;
  r.m[0][1] = a.x * a.y * t + s * a.z;
  r.m[0][2] = a.x * a.z * t - s * a.y;
  r.m[1][0] = a.x * a.y * t - s * a.z;
  r.m[1][1] = a.y * a.y * t + c;
  r.m[1][2] = a.y * a.z * t + s * a.x;
  r.m[2][0] = a.x * a.z * t + s * a.y;
  r.m[2][1] = a.y * a.z * t - s * a.x;
  r.m[2][2] = a.z * a.z * t + c;
  return r;
}

/*
 * Supplies the small vector operations of the graphics code: normalising, subtracting, the cross
 * and dot products, and dividing in place.
 */
#include "services/obrant/graphics/vector3.h"

#include <cmath>

namespace {

constexpr double kUnitTolerance = 1e-10;
// 2^-46: below this squared length a vector has no usable direction.
constexpr double kMinSquaredLength = 1.4210854715202004e-14;

}  // namespace

Vector3 NormalizeVector3(double x, double y, double z) {
  const double squared = (x * x + y * y) + z * z;
  // A near-unit input returns before any square root, so its bits are unchanged.
  if (std::fabs(squared - 1.0) <= kUnitTolerance) return Vector3(x, y, z);
  // 2^-46 squared is a length of about 1.2e-7. Anything shorter gets +z instead of being divided
  // by a near-zero length.
  if (squared < kMinSquaredLength) return Vector3(0, 0, 1);
  // Example: (3, 4, 0) has squared length 25, so s is 0.2 and the result is (0.6, 0.8, 0).
  const double s = 1.0 / std::sqrt(squared);
  return Vector3(s * x, s * y, s * z);
}

Vector3 SubtractVector3(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }

Vector3 CrossVector3(const Vector3& a, const Vector3& b) {
  return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y);
}

double DotVector3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3& DivideVector3(Vector3& v, double s) {
  // Takes one reciprocal and then does three multiplications, rather than three divisions.
  const double reciprocal = 1.0 / s;
  v.x *= reciprocal;
  v.y *= reciprocal;
  v.z *= reciprocal;
  return v;
}

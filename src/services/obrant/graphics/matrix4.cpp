/*
 * Maps a point through a 4x4 matrix and divides by the resulting w.
 */
#include "services/obrant/graphics/matrix4.h"

#include <cmath>

namespace {

constexpr double kZeroW = 1e-10;
constexpr double kInfiniteScale = 1e30;

}  // namespace

Vector3 TransformPoint4(const Matrix4& m, const Vector3& p) {
  const double w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  // With w 0.5, q is 2 and the point doubles; any w from -1e-10 to 1e-10 gets q 1e30.
  const double q = std::fabs(w) <= kZeroW ? kInfiniteScale : 1.0 / w;
  return Vector3((p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0]) * q,
                 (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1]) * q,
                 (p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]) * q);
}

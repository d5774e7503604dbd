/*
 * Stores a rotation, translation, uniform scale and three flag bytes, and expands them into a 4x4
 * matrix.
 */
#include "services/obrant/graphics/transform3.h"

Transform3::Transform3(const Matrix3& rotationValue, const Vector3& translationValue, double scaleValue,
                       uint8_t flag0, uint8_t flag1, uint8_t flag2)
    : rotation(rotationValue), translation(translationValue), scale(scaleValue), flags{flag0, flag1, flag2} {}

Matrix4 Transform3::ToMatrix4() const {
  Matrix4 r;
  for (int row = 0; row < 3; ++row) {
    // The scale multiplies every rotation entry. Scale 2 turns the identity into diag(2, 2, 2).
    for (int column = 0; column < 3; ++column) r.m[row][column] = rotation.m[row][column] * scale;
    r.m[row][3] = 0.0;
  }
  // The translation goes in the bottom row and column 3 becomes 0, 0, 0, 1, which is the layout
  // for a point multiplied as a row vector.
  r.m[3][0] = translation.x;
  r.m[3][1] = translation.y;
  r.m[3][2] = translation.z;
  r.m[3][3] = 1.0;
  return r;
}

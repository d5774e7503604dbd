// Transform3: a rotation, a translation and a uniform scale.
#pragma once

#include <cstdint>

#include "services/obrant/graphics/matrix3.h"
#include "services/obrant/graphics/matrix4.h"
#include "services/obrant/graphics/vector3.h"

struct Transform3 {
  Matrix3 rotation;
  Vector3 translation;
  double scale;
  // Set by the view rotation (1, 0, 0); nothing reads them.
  uint8_t flags[3];

  Transform3(const Matrix3& rotationValue, const Vector3& translationValue, double scaleValue, uint8_t flag0,
             uint8_t flag1, uint8_t flag2);

  // The scaled rotation in rows 0-2 and the translation in row 3.
  Matrix4 ToMatrix4() const;
};

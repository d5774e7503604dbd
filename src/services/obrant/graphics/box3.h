// Box3: an axis-aligned box, the minimum corner then the maximum corner.
#pragma once

#include "services/obrant/graphics/vector3.h"

struct Box3 {
  Vector3 min;
  Vector3 max;

  // The zero box: both corners at the origin.
  constexpr Box3() : min(), max() {}
  // A box around one point, which later points may widen.
  constexpr explicit Box3(const Vector3& p) : min(p), max(p) {}
};

// BezierPatchSet: the 32 Bezier patches of the Utah teapot, a public test
// surface, held as NurbsSurfaceRecord descriptions. y is up, the base lies at
// y = 0 and the top of the lid knob at y = 3.0.
#pragma once

#include <cstdint>

#include "services/obrant/graphics/nurbs_surface_record.h"
#include "services/obrant/graphics/vector3.h"

// Fills record as a Bezier patch of the given orders over [0, 1] x [0, 1] and
// writes ones into the upper half of each knot vector (twice its order long);
// the lower halves must already be zero.
void InitBezierPatch(NurbsSurfaceRecord* record, uint32_t uOrder, uint32_t vOrder, const Vector3* poles,
                     double* uKnots, double* vKnots);

class BezierPatchSet {
 public:
  static constexpr uint32_t kPatchCount = 32;

  // The load step: builds every record from the constant patch table.
  static void Load();
  // The record of a patch in table order (rim, upper body, lower body,
  // bottom, lid knob, lid, spout, handle), or NULL past the last one.
  static const NurbsSurfaceRecord* Patch(uint32_t index);
};

/*
 * Builds a fixed set of 32 Bézier surface patches as NURBS surface records from static
 * control-point tables. Load walks kPatchTable in index order, gives each patch its own slice of
 * the shared u and v knot arrays and fills its record through InitBezierPatch; Patch then hands
 * out the records by index. Each record points into static data, its control points and its knot
 * slices, and owns no memory. The knots come out order zeros then order ones, a single span over 0
 * to 1 in u and v. Load must run before records are read; until then they hold zeros.
 */
#include "services/obrant/graphics/bezier_patch_set.h"

#include <cstddef>

namespace {

// The data set stores single-precision coordinates; each is widened to double
// as it was stored (1.4 becomes 1.39999997615814209).
constexpr Vector3 Point(float x, float y, float z) { return Vector3(x, y, z); }

// Control points by patch, u varying fastest. For the 4 x 4 patches each line
// is one profile (u = 0 to 3) at one step v around the patch; the bottom
// patches are linear in u, from the rim of the base to its centre.
// 0: rim, x >= 0, z <= 0
constexpr Vector3 kPatch0[16] = {
  Point(1.4, 2.25, 0), Point(1.3375, 2.38125, 0), Point(1.4375, 2.38125, 0), Point(1.5, 2.25, 0),
  Point(1.4, 2.25, -0.784), Point(1.3375, 2.38125, -0.749), Point(1.4375, 2.38125, -0.805), Point(1.5, 2.25, -0.84),
  Point(0.784, 2.25, -1.4), Point(0.749, 2.38125, -1.3375), Point(0.805, 2.38125, -1.4375), Point(0.84, 2.25, -1.5),
  Point(0, 2.25, -1.4), Point(0, 2.38125, -1.3375), Point(0, 2.38125, -1.4375), Point(0, 2.25, -1.5),
};
// 1: rim, x <= 0, z <= 0
constexpr Vector3 kPatch1[16] = {
  Point(0, 2.25, -1.4), Point(0, 2.38125, -1.3375), Point(0, 2.38125, -1.4375), Point(0, 2.25, -1.5),
  Point(-0.784, 2.25, -1.4), Point(-0.749, 2.38125, -1.3375), Point(-0.805, 2.38125, -1.4375), Point(-0.84, 2.25, -1.5),
  Point(-1.4, 2.25, -0.784), Point(-1.3375, 2.38125, -0.749), Point(-1.4375, 2.38125, -0.805), Point(-1.5, 2.25, -0.84),
  Point(-1.4, 2.25, 0), Point(-1.3375, 2.38125, 0), Point(-1.4375, 2.38125, 0), Point(-1.5, 2.25, 0),
};
// 2: rim, x <= 0, z >= 0
constexpr Vector3 kPatch2[16] = {
  Point(-1.4, 2.25, 0), Point(-1.3375, 2.38125, 0), Point(-1.4375, 2.38125, 0), Point(-1.5, 2.25, 0),
  Point(-1.4, 2.25, 0.784), Point(-1.3375, 2.38125, 0.749), Point(-1.4375, 2.38125, 0.805), Point(-1.5, 2.25, 0.84),
  Point(-0.784, 2.25, 1.4), Point(-0.749, 2.38125, 1.3375), Point(-0.805, 2.38125, 1.4375), Point(-0.84, 2.25, 1.5),
  Point(0, 2.25, 1.4), Point(0, 2.38125, 1.3375), Point(0, 2.38125, 1.4375), Point(0, 2.25, 1.5),
};
// 3: rim, x >= 0, z >= 0
constexpr Vector3 kPatch3[16] = {
  Point(0, 2.25, 1.4), Point(0, 2.38125, 1.3375), Point(0, 2.38125, 1.4375), Point(0, 2.25, 1.5),
  Point(0.784, 2.25, 1.4), Point(0.749, 2.38125, 1.3375), Point(0.805, 2.38125, 1.4375), Point(0.84, 2.25, 1.5),
  Point(1.4, 2.25, 0.784), Point(1.3375, 2.38125, 0.749), Point(1.4375, 2.38125, 0.805), Point(1.5, 2.25, 0.84),
  Point(1.4, 2.25, 0), Point(1.3375, 2.38125, 0), Point(1.4375, 2.38125, 0), Point(1.5, 2.25, 0),
};
// 4: upper body, x >= 0, z <= 0
constexpr Vector3 kPatch4[16] = {
  Point(1.5, 2.25, 0), Point(1.75, 1.725, 0), Point(2.0, 1.2, 0), Point(2.0, 0.75, 0),
  Point(1.5, 2.25, -0.84), Point(1.75, 1.725, -0.98), Point(2.0, 1.2, -1.12), Point(2.0, 0.75, -1.12),
  Point(0.84, 2.25, -1.5), Point(0.98, 1.725, -1.75), Point(1.12, 1.2, -2.0), Point(1.12, 0.75, -2.0),
  Point(0, 2.25, -1.5), Point(0, 1.725, -1.75), Point(0, 1.2, -2.0), Point(0, 0.75, -2.0),
};
// 5: upper body, x <= 0, z <= 0
constexpr Vector3 kPatch5[16] = {
  Point(0, 2.25, -1.5), Point(0, 1.725, -1.75), Point(0, 1.2, -2.0), Point(0, 0.75, -2.0),
  Point(-0.84, 2.25, -1.5), Point(-0.98, 1.725, -1.75), Point(-1.12, 1.2, -2.0), Point(-1.12, 0.75, -2.0),
  Point(-1.5, 2.25, -0.84), Point(-1.75, 1.725, -0.98), Point(-2.0, 1.2, -1.12), Point(-2.0, 0.75, -1.12),
  Point(-1.5, 2.25, 0), Point(-1.75, 1.725, 0), Point(-2.0, 1.2, 0), Point(-2.0, 0.75, 0),
};
// 6: upper body, x <= 0, z >= 0
constexpr Vector3 kPatch6[16] = {
  Point(-1.5, 2.25, 0), Point(-1.75, 1.725, 0), Point(-2.0, 1.2, 0), Point(-2.0, 0.75, 0),
  Point(-1.5, 2.25, 0.84), Point(-1.75, 1.725, 0.98), Point(-2.0, 1.2, 1.12), Point(-2.0, 0.75, 1.12),
  Point(-0.84, 2.25, 1.5), Point(-0.98, 1.725, 1.75), Point(-1.12, 1.2, 2.0), Point(-1.12, 0.75, 2.0),
  Point(0, 2.25, 1.5), Point(0, 1.725, 1.75), Point(0, 1.2, 2.0), Point(0, 0.75, 2.0),
};
// 7: upper body, x >= 0, z >= 0
constexpr Vector3 kPatch7[16] = {
  Point(0, 2.25, 1.5), Point(0, 1.725, 1.75), Point(0, 1.2, 2.0), Point(0, 0.75, 2.0),
  Point(0.84, 2.25, 1.5), Point(0.98, 1.725, 1.75), Point(1.12, 1.2, 2.0), Point(1.12, 0.75, 2.0),
  Point(1.5, 2.25, 0.84), Point(1.75, 1.725, 0.98), Point(2.0, 1.2, 1.12), Point(2.0, 0.75, 1.12),
  Point(1.5, 2.25, 0), Point(1.75, 1.725, 0), Point(2.0, 1.2, 0), Point(2.0, 0.75, 0),
};
// 8: lower body, x >= 0, z <= 0
constexpr Vector3 kPatch8[16] = {
  Point(2.0, 0.75, 0), Point(2.0, 0.3, 0), Point(1.5, 0.075, 0), Point(1.5, 0, 0),
  Point(2.0, 0.75, -1.12), Point(2.0, 0.3, -1.12), Point(1.5, 0.075, -0.84), Point(1.5, 0, -0.84),
  Point(1.12, 0.75, -2.0), Point(1.12, 0.3, -2.0), Point(0.84, 0.075, -1.5), Point(0.84, 0, -1.5),
  Point(0, 0.75, -2.0), Point(0, 0.3, -2.0), Point(0, 0.075, -1.5), Point(0, 0, -1.5),
};
// 9: lower body, x <= 0, z <= 0
constexpr Vector3 kPatch9[16] = {
  Point(0, 0.75, -2.0), Point(0, 0.3, -2.0), Point(0, 0.075, -1.5), Point(0, 0, -1.5),
  Point(-1.12, 0.75, -2.0), Point(-1.12, 0.3, -2.0), Point(-0.84, 0.075, -1.5), Point(-0.84, 0, -1.5),
  Point(-2.0, 0.75, -1.12), Point(-2.0, 0.3, -1.12), Point(-1.5, 0.075, -0.84), Point(-1.5, 0, -0.84),
  Point(-2.0, 0.75, 0), Point(-2.0, 0.3, 0), Point(-1.5, 0.075, 0), Point(-1.5, 0, 0),
};
// 10: lower body, x <= 0, z >= 0
constexpr Vector3 kPatch10[16] = {
  Point(-2.0, 0.75, 0), Point(-2.0, 0.3, 0), Point(-1.5, 0.075, 0), Point(-1.5, 0, 0),
  Point(-2.0, 0.75, 1.12), Point(-2.0, 0.3, 1.12), Point(-1.5, 0.075, 0.84), Point(-1.5, 0, 0.84),
  Point(-1.12, 0.75, 2.0), Point(-1.12, 0.3, 2.0), Point(-0.84, 0.075, 1.5), Point(-0.84, 0, 1.5),
  Point(0, 0.75, 2.0), Point(0, 0.3, 2.0), Point(0, 0.075, 1.5), Point(0, 0, 1.5),
};
// 11: lower body, x >= 0, z >= 0
constexpr Vector3 kPatch11[16] = {
  Point(0, 0.75, 2.0), Point(0, 0.3, 2.0), Point(0, 0.075, 1.5), Point(0, 0, 1.5),
  Point(1.12, 0.75, 2.0), Point(1.12, 0.3, 2.0), Point(0.84, 0.075, 1.5), Point(0.84, 0, 1.5),
  Point(2.0, 0.75, 1.12), Point(2.0, 0.3, 1.12), Point(1.5, 0.075, 0.84), Point(1.5, 0, 0.84),
  Point(2.0, 0.75, 0), Point(2.0, 0.3, 0), Point(1.5, 0.075, 0), Point(1.5, 0, 0),
};
// 12: bottom, x >= 0, z <= 0
constexpr Vector3 kPatch12[8] = {
  Point(1.5, 0, 0), Point(0, 0, 0),
  Point(1.5, 0, -0.84), Point(0, 0, 0),
  Point(0.84, 0, -1.5), Point(0, 0, 0),
  Point(0, 0, -1.5), Point(0, 0, 0),
};
// 13: bottom, x <= 0, z <= 0
constexpr Vector3 kPatch13[8] = {
  Point(0, 0, -1.5), Point(0, 0, 0),
  Point(-0.84, 0, -1.5), Point(0, 0, 0),
  Point(-1.5, 0, -0.84), Point(0, 0, 0),
  Point(-1.5, 0, 0), Point(0, 0, 0),
};
// 14: bottom, x <= 0, z >= 0
constexpr Vector3 kPatch14[8] = {
  Point(-1.5, 0, 0), Point(0, 0, 0),
  Point(-1.5, 0, 0.84), Point(0, 0, 0),
  Point(-0.84, 0, 1.5), Point(0, 0, 0),
  Point(0, 0, 1.5), Point(0, 0, 0),
};
// 15: bottom, x >= 0, z >= 0
constexpr Vector3 kPatch15[8] = {
  Point(0, 0, 1.5), Point(0, 0, 0),
  Point(0.84, 0, 1.5), Point(0, 0, 0),
  Point(1.5, 0, 0.84), Point(0, 0, 0),
  Point(1.5, 0, 0), Point(0, 0, 0),
};
// 16: lid knob, x >= 0, z <= 0
constexpr Vector3 kPatch16[16] = {
  Point(0, 3.0, 0), Point(0.8, 3.0, 0), Point(0, 2.7, 0), Point(0.2, 2.55, 0),
  Point(0, 3.0, 0), Point(0.8, 3.0, -0.45), Point(0, 2.7, 0), Point(0.2, 2.55, -0.112),
  Point(0, 3.0, 0), Point(0.45, 3.0, -0.8), Point(0, 2.7, 0), Point(0.112, 2.55, -0.2),
  Point(0, 3.0, 0), Point(0, 3.0, -0.8), Point(0, 2.7, 0), Point(0, 2.55, -0.2),
};
// 17: lid knob, x <= 0, z <= 0
constexpr Vector3 kPatch17[16] = {
  Point(0, 3.0, 0), Point(0, 3.0, -0.8), Point(0, 2.7, 0), Point(0, 2.55, -0.2),
  Point(0, 3.0, 0), Point(-0.45, 3.0, -0.8), Point(0, 2.7, 0), Point(-0.112, 2.55, -0.2),
  Point(0, 3.0, 0), Point(-0.8, 3.0, -0.45), Point(0, 2.7, 0), Point(-0.2, 2.55, -0.112),
  Point(0, 3.0, 0), Point(-0.8, 3.0, 0), Point(0, 2.7, 0), Point(-0.2, 2.55, 0),
};
// 18: lid knob, x <= 0, z >= 0
constexpr Vector3 kPatch18[16] = {
  Point(0, 3.0, 0), Point(-0.8, 3.0, 0), Point(0, 2.7, 0), Point(-0.2, 2.55, 0),
  Point(0, 3.0, 0), Point(-0.8, 3.0, 0.45), Point(0, 2.7, 0), Point(-0.2, 2.55, 0.112),
  Point(0, 3.0, 0), Point(-0.45, 3.0, 0.8), Point(0, 2.7, 0), Point(-0.112, 2.55, 0.2),
  Point(0, 3.0, 0), Point(0, 3.0, 0.8), Point(0, 2.7, 0), Point(0, 2.55, 0.2),
};
// 19: lid knob, x >= 0, z >= 0
constexpr Vector3 kPatch19[16] = {
  Point(0, 3.0, 0), Point(0, 3.0, 0.8), Point(0, 2.7, 0), Point(0, 2.55, 0.2),
  Point(0, 3.0, 0), Point(0.45, 3.0, 0.8), Point(0, 2.7, 0), Point(0.112, 2.55, 0.2),
  Point(0, 3.0, 0), Point(0.8, 3.0, 0.45), Point(0, 2.7, 0), Point(0.2, 2.55, 0.112),
  Point(0, 3.0, 0), Point(0.8, 3.0, 0), Point(0, 2.7, 0), Point(0.2, 2.55, 0),
};
// 20: lid, x >= 0, z <= 0
constexpr Vector3 kPatch20[16] = {
  Point(0.2, 2.55, 0), Point(0.4, 2.4, 0), Point(1.3, 2.4, 0), Point(1.3, 2.25, 0),
  Point(0.2, 2.55, -0.112), Point(0.4, 2.4, -0.224), Point(1.3, 2.4, -0.728), Point(1.3, 2.25, -0.728),
  Point(0.112, 2.55, -0.2), Point(0.224, 2.4, -0.4), Point(0.728, 2.4, -1.3), Point(0.728, 2.25, -1.3),
  Point(0, 2.55, -0.2), Point(0, 2.4, -0.4), Point(0, 2.4, -1.3), Point(0, 2.25, -1.3),
};
// 21: lid, x <= 0, z <= 0
constexpr Vector3 kPatch21[16] = {
  Point(0, 2.55, -0.2), Point(0, 2.4, -0.4), Point(0, 2.4, -1.3), Point(0, 2.25, -1.3),
  Point(-0.112, 2.55, -0.2), Point(-0.224, 2.4, -0.4), Point(-0.728, 2.4, -1.3), Point(-0.728, 2.25, -1.3),
  Point(-0.2, 2.55, -0.112), Point(-0.4, 2.4, -0.224), Point(-1.3, 2.4, -0.728), Point(-1.3, 2.25, -0.728),
  Point(-0.2, 2.55, 0), Point(-0.4, 2.4, 0), Point(-1.3, 2.4, 0), Point(-1.3, 2.25, 0),
};
// 22: lid, x <= 0, z >= 0
constexpr Vector3 kPatch22[16] = {
  Point(-0.2, 2.55, 0), Point(-0.4, 2.4, 0), Point(-1.3, 2.4, 0), Point(-1.3, 2.25, 0),
  Point(-0.2, 2.55, 0.112), Point(-0.4, 2.4, 0.224), Point(-1.3, 2.4, 0.728), Point(-1.3, 2.25, 0.728),
  Point(-0.112, 2.55, 0.2), Point(-0.224, 2.4, 0.4), Point(-0.728, 2.4, 1.3), Point(-0.728, 2.25, 1.3),
  Point(0, 2.55, 0.2), Point(0, 2.4, 0.4), Point(0, 2.4, 1.3), Point(0, 2.25, 1.3),
};
// 23: lid, x >= 0, z >= 0
constexpr Vector3 kPatch23[16] = {
  Point(0, 2.55, 0.2), Point(0, 2.4, 0.4), Point(0, 2.4, 1.3), Point(0, 2.25, 1.3),
  Point(0.112, 2.55, 0.2), Point(0.224, 2.4, 0.4), Point(0.728, 2.4, 1.3), Point(0.728, 2.25, 1.3),
  Point(0.2, 2.55, 0.112), Point(0.4, 2.4, 0.224), Point(1.3, 2.4, 0.728), Point(1.3, 2.25, 0.728),
  Point(0.2, 2.55, 0), Point(0.4, 2.4, 0), Point(1.3, 2.4, 0), Point(1.3, 2.25, 0),
};
// 24: spout, lower half, z <= 0
constexpr Vector3 kPatch24[16] = {
  Point(1.7, 1.275, 0), Point(2.6, 1.275, 0), Point(2.3, 1.95, 0), Point(2.7, 2.25, 0),
  Point(1.7, 1.275, -0.66), Point(2.6, 1.275, -0.66), Point(2.3, 1.95, -0.25), Point(2.7, 2.25, -0.25),
  Point(1.7, 0.45, -0.66), Point(3.1, 0.675, -0.66), Point(2.4, 1.875, -0.25), Point(3.3, 2.25, -0.25),
  Point(1.7, 0.45, 0), Point(3.1, 0.675, 0), Point(2.4, 1.875, 0), Point(3.3, 2.25, 0),
};
// 25: spout, tip half, z <= 0
constexpr Vector3 kPatch25[16] = {
  Point(2.7, 2.25, 0), Point(2.8, 2.325, 0), Point(2.9, 2.325, 0), Point(2.8, 2.25, 0),
  Point(2.7, 2.25, -0.25), Point(2.8, 2.325, -0.25), Point(2.9, 2.325, -0.15), Point(2.8, 2.25, -0.15),
  Point(3.3, 2.25, -0.25), Point(3.525, 2.34375, -0.25), Point(3.45, 2.3625, -0.15), Point(3.2, 2.25, -0.15),
  Point(3.3, 2.25, 0), Point(3.525, 2.34375, 0), Point(3.45, 2.3625, 0), Point(3.2, 2.25, 0),
};
// 26: spout, lower half, z >= 0
constexpr Vector3 kPatch26[16] = {
  Point(1.7, 0.45, 0), Point(3.1, 0.675, 0), Point(2.4, 1.875, 0), Point(3.3, 2.25, 0),
  Point(1.7, 0.45, 0.66), Point(3.1, 0.675, 0.66), Point(2.4, 1.875, 0.25), Point(3.3, 2.25, 0.25),
  Point(1.7, 1.275, 0.66), Point(2.6, 1.275, 0.66), Point(2.3, 1.95, 0.25), Point(2.7, 2.25, 0.25),
  Point(1.7, 1.275, 0), Point(2.6, 1.275, 0), Point(2.3, 1.95, 0), Point(2.7, 2.25, 0),
};
// 27: spout, tip half, z >= 0
constexpr Vector3 kPatch27[16] = {
  Point(3.3, 2.25, 0), Point(3.525, 2.34375, 0), Point(3.45, 2.3625, 0), Point(3.2, 2.25, 0),
  Point(3.3, 2.25, 0.25), Point(3.525, 2.34375, 0.25), Point(3.45, 2.3625, 0.15), Point(3.2, 2.25, 0.15),
  Point(2.7, 2.25, 0.25), Point(2.8, 2.325, 0.25), Point(2.9, 2.325, 0.15), Point(2.8, 2.25, 0.15),
  Point(2.7, 2.25, 0), Point(2.8, 2.325, 0), Point(2.9, 2.325, 0), Point(2.8, 2.25, 0),
};
// 28: handle, upper half, z >= 0
constexpr Vector3 kPatch28[16] = {
  Point(-1.5, 2.1, 0), Point(-2.5, 2.1, 0), Point(-3.0, 2.1, 0), Point(-3.0, 1.65, 0),
  Point(-1.5, 2.1, 0.3), Point(-2.5, 2.1, 0.3), Point(-3.0, 2.1, 0.3), Point(-3.0, 1.65, 0.3),
  Point(-1.6, 1.875, 0.3), Point(-2.3, 1.875, 0.3), Point(-2.7, 1.875, 0.3), Point(-2.7, 1.65, 0.3),
  Point(-1.6, 1.875, 0), Point(-2.3, 1.875, 0), Point(-2.7, 1.875, 0), Point(-2.7, 1.65, 0),
};
// 29: handle, lower half, z >= 0
constexpr Vector3 kPatch29[16] = {
  Point(-3.0, 1.65, 0), Point(-3.0, 1.2, 0), Point(-2.65, 0.7875, 0), Point(-1.9, 0.45, 0),
  Point(-3.0, 1.65, 0.3), Point(-3.0, 1.2, 0.3), Point(-2.65, 0.7875, 0.3), Point(-1.9, 0.45, 0.3),
  Point(-2.7, 1.65, 0.3), Point(-2.7, 1.425, 0.3), Point(-2.5, 0.975, 0.3), Point(-2.0, 0.75, 0.3),
  Point(-2.7, 1.65, 0), Point(-2.7, 1.425, 0), Point(-2.5, 0.975, 0), Point(-2.0, 0.75, 0),
};
// 30: handle, upper half, z <= 0
constexpr Vector3 kPatch30[16] = {
  Point(-1.6, 1.875, 0), Point(-2.3, 1.875, 0), Point(-2.7, 1.875, 0), Point(-2.7, 1.65, 0),
  Point(-1.6, 1.875, -0.3), Point(-2.3, 1.875, -0.3), Point(-2.7, 1.875, -0.3), Point(-2.7, 1.65, -0.3),
  Point(-1.5, 2.1, -0.3), Point(-2.5, 2.1, -0.3), Point(-3.0, 2.1, -0.3), Point(-3.0, 1.65, -0.3),
  Point(-1.5, 2.1, 0), Point(-2.5, 2.1, 0), Point(-3.0, 2.1, 0), Point(-3.0, 1.65, 0),
};
// 31: handle, lower half, z <= 0
constexpr Vector3 kPatch31[16] = {
  Point(-2.7, 1.65, 0), Point(-2.7, 1.425, 0), Point(-2.5, 0.975, 0), Point(-2.0, 0.75, 0),
  Point(-2.7, 1.65, -0.3), Point(-2.7, 1.425, -0.3), Point(-2.5, 0.975, -0.3), Point(-2.0, 0.75, -0.3),
  Point(-3.0, 1.65, -0.3), Point(-3.0, 1.2, -0.3), Point(-2.65, 0.7875, -0.3), Point(-1.9, 0.45, -0.3),
  Point(-3.0, 1.65, 0), Point(-3.0, 1.2, 0), Point(-2.65, 0.7875, 0), Point(-1.9, 0.45, 0),
};

// One row per patch: its orders and its control points, uOrder x vOrder of them with u varying
// fastest, so a 2 x 4 bottom patch has 8 points as four u pairs.
struct PatchTableRow {
  // Order is degree plus one: 4 gives cubic profiles, 2 the straight lines of the bottom patches.
  uint32_t uOrder;
  uint32_t vOrder;
  // Records built from the row keep this pointer rather than a copy, which is sound only because
  // the tables are static.
  const Vector3* poles;
};

// A patch's index is its position here, matching the numbers in the comments above, and Load and
// Patch both go by it. Each row's orders must match its table's length: 4 x 4 = 16 points, 2 x 4 =
// 8 for patches 12 to 15; a mismatch would make the record read past or short of its points.
constexpr PatchTableRow kPatchTable[BezierPatchSet::kPatchCount] = {
    {4, 4, kPatch0},  {4, 4, kPatch1},  {4, 4, kPatch2},  {4, 4, kPatch3},  {4, 4, kPatch4},  {4, 4, kPatch5},
    {4, 4, kPatch6},  {4, 4, kPatch7},  {4, 4, kPatch8},  {4, 4, kPatch9},  {4, 4, kPatch10}, {4, 4, kPatch11},
    {2, 4, kPatch12}, {2, 4, kPatch13}, {2, 4, kPatch14}, {2, 4, kPatch15}, {4, 4, kPatch16}, {4, 4, kPatch17},
    {4, 4, kPatch18}, {4, 4, kPatch19}, {4, 4, kPatch20}, {4, 4, kPatch21}, {4, 4, kPatch22}, {4, 4, kPatch23},
    {4, 4, kPatch24}, {4, 4, kPatch25}, {4, 4, kPatch26}, {4, 4, kPatch27}, {4, 4, kPatch28}, {4, 4, kPatch29},
    {4, 4, kPatch30}, {4, 4, kPatch31},
};

// Each patch uses 2 x order knots per direction, order zeros then order ones, the knot vector of a
// single clamped Bézier span. Summing at compile time lets the array sizes follow the table.
constexpr size_t KnotCount(bool u) {
  size_t count = 0;
  for (const PatchTableRow& row : kPatchTable) count += 2 * (u ? row.uOrder : row.vOrder);
  return count;
}

// Twice the orders of all patches: 28 x 8 + 4 x 4 u knots, 32 x 8 v knots.
constexpr size_t kUKnotCount = KnotCount(true);
constexpr size_t kVKnotCount = KnotCount(false);
// Changing a patch's order or adding a row changes the sums and stops the build here until the
// expected counts are updated together with the table.
static_assert(kUKnotCount == 240 && kVKnotCount == 256, "the patch table holds 28 4x4 and 4 2x4 patches");

// Static storage starts zeroed, which InitBezierPatch relies on.
double g_uKnots[kUKnotCount];
// Each patch owns a disjoint slice of both knot arrays, handed out in table order by Load.
double g_vKnots[kVKnotCount];
// Indexed like kPatchTable; Patch hands out pointers into this array whether or not Load has run.
NurbsSurfaceRecord g_patches[BezierPatchSet::kPatchCount];

}  // namespace

// Writes only the upper half of each knot slice: for order 4 the slice becomes {0, 0, 0, 0, 1, 1,
// 1, 1}, the first half being the zeros the storage started with. A slice that was not zeroed
// would keep whatever its first half held. Repeat calls write the same values, so loading twice
// gives the same records.
void InitBezierPatch(NurbsSurfaceRecord* record, uint32_t uOrder, uint32_t vOrder, const Vector3* poles,
                     double* uKnots, double* vKnots) {
  for (uint32_t i = 0; i < uOrder; ++i) uKnots[uOrder + i] = 1.0;
  for (uint32_t i = 0; i < vOrder; ++i) vKnots[vOrder + i] = 1.0;
  // The record refers to the caller's points without copying them, so the points must outlive the
  // record.
  record->poles = poles;
  // No weight array is given for these patches.
  record->weights = nullptr;
  record->uKnots = uKnots;
  record->vKnots = vKnots;
  record->constant = -1.0;
  // With clamped knots of length 2 x order, the pole count equals the order: one polynomial span
  // per direction.
  record->uPoleCount = uOrder;
  record->vPoleCount = vOrder;
  // These are the slice lengths Load advances by, so a record's knots never run into a neighbour's
  // slice.
  record->uKnotCount = 2 * uOrder;
  record->vKnotCount = 2 * vOrder;
  record->words[0] = record->words[1] = 0;
  // Both loop lists are empty: a null list with count 0.
  record->loops2D = GeometryLoopList{nullptr, 0};
  record->loops3D = GeometryLoopList{nullptr, 0};
  // The orders here are 2 or 4, well inside a uint8_t.
  record->uOrder = uint8_t(uOrder);
  record->vOrder = uint8_t(vOrder);
  record->flag = 0;
  for (uint8_t& f : record->flags) f = 1;
  record->reserved[0] = record->reserved[1] = 0;
  // The two zeros and two ones agree with the knot vectors, which run from 0 to 1 in both u and v.
  record->parameterRange[0] = 0.0;
  record->parameterRange[1] = 0.0;
  record->parameterRange[2] = 1.0;
  record->parameterRange[3] = 1.0;
}

// Offsets advance by twice each order, so the slices sit end to end: patches 0 to 11 take 96 u
// knots, patch 12 (order 2 in u) starts at 96 and takes 4, patch 13 starts at 100, and patch 16 at
// 112. After patch 31 u reaches 240 and v 256, exactly the array sizes.
void BezierPatchSet::Load() {
  size_t u = 0;
  size_t v = 0;
  for (uint32_t i = 0; i < kPatchCount; ++i) {
    const PatchTableRow& row = kPatchTable[i];
    // Passing slice starts lets InitBezierPatch index each patch's knots from 0.
    InitBezierPatch(&g_patches[i], row.uOrder, row.vOrder, row.poles, g_uKnots + u, g_vKnots + v);
    u += 2 * row.uOrder;
    v += 2 * row.vOrder;
  }
}

// An index of kPatchCount or more gives NULL; any other gives a pointer into static storage that
// lasts the whole program but holds zeros until Load has run.
const NurbsSurfaceRecord* BezierPatchSet::Patch(uint32_t index) {
  return index < kPatchCount ? &g_patches[index] : nullptr;
}

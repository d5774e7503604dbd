/*
 * Derives a view's camera frame and uses it to fit the clip distances around a box and to turn the
 * view about an axis, and moves views to and from streams field by field. FitClipRange and
 * RotateViewAboutAxis both start from ComputeViewFrame, so either can pull a far eye in to 100
 * from the target, resetting the clip distances and scale, before doing its own work.
 */
#include "services/obrant/graphics/view_definition.h"

#include <cmath>

#include "services/obrant/graphics/matrix3.h"
#include "services/obrant/graphics/matrix4.h"
#include "services/obrant/graphics/record_io.h"
#include "services/obrant/graphics/transform3.h"

namespace {

constexpr double kCoincident = 1e-10;
// Beyond this the eye counts as at infinity and is pulled in.
constexpr double kFarEye = 1e12;
constexpr double kPulledEyeDistance = 100.0;
constexpr double kPulledNear = 1e-4;
constexpr double kPulledFar = 200.0;
// The single-precision epsilon: below it a cross product has no direction.
constexpr double kParallel = 1.1920928955078125e-07;
// Near sits at 95% of the nearest depth when that corner is in front of the eye and at 105% when
// it is behind, pushing it further back: a depth of -2 gives -2.1.
constexpr double kNearMargin = 0.95;
constexpr double kBehindMargin = 1.05;
// The least depth range, as a fraction of the eye-target distance.
constexpr double kDepthSpread = 1e-4;
constexpr double kLeastPerspectiveNear = 1e-10;
// Tolerance on cos² + sin² - 1; a NaN angle fails it.
constexpr double kUnitCircle = 1e-10;

double Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

ULONG ViewDefinition::ComputeViewFrame(Vector3* right, Vector3* trueUp, Vector3* toEye, double* distance) {
  // With no output asked for, the view is left as it is, far eye included.
  if (right == nullptr && trueUp == nullptr && toEye == nullptr && distance == nullptr) return 0;
  Vector3 v = SubtractVector3(eye, target);
  const double length = Length(v);
  // Written so that a NaN length counts as coincident too.
  if (!(length >= kCoincident)) return ViewStatusEyeAtTarget;
  // v now points from the target to the eye; the pull below keeps that direction.
  DivideVector3(v, length);

  double reported = length;
  if (length > kFarEye) {
    eye = Vector3(target.x + kPulledEyeDistance * v.x, target.y + kPulledEyeDistance * v.y,
                  target.z + kPulledEyeDistance * v.z);
    nearDistance = kPulledNear;
    farDistance = kPulledFar;
    scale = 1.0;
    reported = kPulledEyeDistance;
  }
  if (toEye != nullptr) *toEye = v;
  if (distance != nullptr) *distance = reported;
  // Only toEye or distance asked for: no cross product is taken, so a parallel up does not fail.
  if (right == nullptr && trueUp == nullptr) return 0;

  // r = up x v; trueUp = v x r is unit because v and r are unit and perpendicular.
  Vector3 r = CrossVector3(up, v);
  const double rLength = Length(r);
  if (!(rLength >= kParallel)) return ViewStatusUpParallel;
  DivideVector3(r, rLength);
  if (right != nullptr) *right = r;
  if (trueUp != nullptr) *trueUp = CrossVector3(v, r);
  return 0;
}

HRESULT ViewDefinition::FitClipRange(const Box3& box) {
  const Vector3 corners[8] = {
      Vector3(box.min.x, box.min.y, box.min.z), Vector3(box.max.x, box.min.y, box.min.z),
      Vector3(box.min.x, box.max.y, box.min.z), Vector3(box.max.x, box.max.y, box.min.z),
      Vector3(box.min.x, box.min.y, box.max.z), Vector3(box.max.x, box.min.y, box.max.z),
      Vector3(box.min.x, box.max.y, box.max.z), Vector3(box.max.x, box.max.y, box.max.z),
  };
  // Tested before the frame, so a degenerate or NaN box leaves the eye unpulled.
  if (!(Length(SubtractVector3(box.max, box.min)) >= kCoincident)) return E_INVALIDARG;
  Vector3 v;
  double d = 0;
  if (ComputeViewFrame(nullptr, nullptr, &v, &d) != 0) return E_FAIL;

  double dmin = 0;
  double dmax = 0;
  for (int i = 0; i < 8; ++i) {
    // Depth along the viewing direction -v: eye (0,0,10), target at the origin and corner (0,0,-1)
    // give 11.
    const double depth = -Dot(v, SubtractVector3(corners[i], eye));
    if (i == 0 || depth < dmin) dmin = depth;
    if (i == 0 || depth > dmax) dmax = depth;
  }
  const double near0 = dmin > 0 ? dmin * kNearMargin : dmin * kBehindMargin;
  const double spread = d * kDepthSpread;
  // Widens a range thinner than the spread to both sides: d = 10 and all depths 0 give near -0.001
  // and far 0.001, which a perspective view then turns into 1e-10 and 10.
  if (dmax - near0 < spread) {
    nearDistance = near0 - spread;
    farDistance = dmax + spread;
  } else {
    nearDistance = near0;
    farDistance = dmax;
  }
  // A parallel view keeps these, near possibly negative.
  if (flags & ViewFlagParallel) return S_OK;
  if (d > farDistance) farDistance = d;
  if (nearDistance < kLeastPerspectiveNear) nearDistance = kLeastPerspectiveNear;
  return S_OK;
}

HRESULT ViewDefinition::RotateViewAboutAxis(Vector3 axis, Vector3 point, double angle) {
  if (flags & ViewFlagNoRotate) return E_NOTIMPL;
  const double length = Length(axis);
  if (!(length >= kParallel)) return E_INVALIDARG;
  DivideVector3(axis, length);
  axis = NormalizeVector3(axis.x, axis.y, axis.z);

  Vector3 trueUp;
  // Either frame status fails the call, after a far eye may already have been pulled in.
  if (ComputeViewFrame(nullptr, &trueUp, nullptr, nullptr) != 0) return E_FAIL;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  if (!(std::fabs(c * c + s * s - 1.0) <= kUnitCircle)) return E_FAIL;

  const Matrix3 m = AxisAngleMatrix(c, s, axis);
  const Vector3 turnedPoint = TransformVector3(point, m);
  // Maps x to m(x - point) + point, a turn about the line through point: point (1,0,0), axis z and
  // a quarter turn take an eye at (2,0,0) to (1,1,0).
  const Matrix4 m4 = Transform3(m, SubtractVector3(point, turnedPoint), 1.0, 1, 0, 0).ToMatrix4();
  // The up is a direction: it turns without the translation.
  const Vector3 turnedUp = TransformVector3(trueUp, m);
  eye = TransformPoint4(m4, eye);
  target = TransformPoint4(m4, target);
  up = NormalizeVector3(turnedUp.x, turnedUp.y, turnedUp.z);
  return S_OK;
}

HRESULT ReadViewDefinition(IStream* stream, ViewDefinition* view) {
  // The 136-byte order; reading stops at the first failure, leaving the later fields as they were.
  HRESULT hr = ReadU32(stream, &view->flags);
  if (hr == S_OK) hr = ReadU32(stream, &view->reserved);
  if (hr == S_OK) hr = ReadVector3(stream, &view->eye);
  if (hr == S_OK) hr = ReadVector3(stream, &view->target);
  if (hr == S_OK) hr = ReadVector3(stream, &view->up);
  if (hr == S_OK) hr = ReadF64(stream, &view->nearDistance);
  if (hr == S_OK) hr = ReadF64(stream, &view->farDistance);
  for (int i = 0; hr == S_OK && i < 2; ++i) hr = ReadF64(stream, &view->extent[i]);
  if (hr == S_OK) hr = ReadF64(stream, &view->scale);
  for (int i = 0; hr == S_OK && i < 2; ++i) hr = ReadF64(stream, &view->offset[i]);
  return hr;
}

HRESULT WriteViewDefinition(IStream* stream, const ViewDefinition& view) {
  HRESULT hr = WriteU32(stream, view.flags);
  if (hr == S_OK) hr = WriteU32(stream, view.reserved);
  if (hr == S_OK) hr = WriteVector3(stream, view.eye);
  if (hr == S_OK) hr = WriteVector3(stream, view.target);
  if (hr == S_OK) hr = WriteVector3(stream, view.up);
  if (hr == S_OK) hr = WriteF64(stream, view.nearDistance);
  if (hr == S_OK) hr = WriteF64(stream, view.farDistance);
  for (int i = 0; hr == S_OK && i < 2; ++i) hr = WriteF64(stream, view.extent[i]);
  if (hr == S_OK) hr = WriteF64(stream, view.scale);
  for (int i = 0; hr == S_OK && i < 2; ++i) hr = WriteF64(stream, view.offset[i]);
  return hr;
}

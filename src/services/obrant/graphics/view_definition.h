// ViewDefinition: the camera record. It is stored inside the keys of a view
// animation, and so inside graphic records of type 6, as 136 bytes: u32
// flags, a reserved u32, then 16 doubles (eye, target, up, near and far
// distances, extent, scale, offset). Readers and writers handle it field by
// field; the struct itself is never copied to or from a stream.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/vector3.h"

constexpr ULONG ViewFlagParallel = 0x2;
constexpr ULONG ViewFlagNoRotate = 0x8;
// The copy of a view held in an animation key.
constexpr ULONG ViewFlagKey = 0x80000000u;

// The status codes of the view frame.
constexpr ULONG ViewStatusEyeAtTarget = 0xC0041002u;
constexpr ULONG ViewStatusUpParallel = 0xC0041004u;

// The stored size of a view.
constexpr ULONG kViewDefinitionBytes = 136;

struct ViewDefinition {
  ULONG flags;     // other bits than the three above are carried along
  ULONG reserved;  // 0
  Vector3 eye;
  Vector3 target;
  // A hint: need not be perpendicular to the view direction, never
  // orthonormalised in place.
  Vector3 up;
  double nearDistance;  // along the view direction, from the eye
  double farDistance;
  double extent[2];  // carried, read by nothing
  double scale;
  double offset[2];

  // The frame of the view: the unit right vector, the true up (unit, in the
  // view plane), the unit vector from the target to the eye and the
  // eye-target distance. Every output may be NULL. An eye more than 1e12 from
  // the target is first pulled to 100 from it (near 1e-4, far 200, scale 1),
  // so the view may change. 0, ViewStatusEyeAtTarget (nothing written, the
  // view unchanged) or ViewStatusUpParallel (toEye and distance written).
  ULONG ComputeViewFrame(Vector3* right, Vector3* trueUp, Vector3* toEye, double* distance);
  // Sets the clip distances around the box as seen from the eye: 5% in front
  // of the nearest corner, exactly at the farthest. A perspective view keeps
  // near above 0 and far at least the eye-target distance. E_INVALIDARG for a
  // box with a diagonal below 1e-10, E_FAIL when the frame fails; both leave
  // the clip distances as they were.
  HRESULT FitClipRange(const Box3& box);
  // Turns eye, target and true up by angle radians about the line through
  // point along axis (any length). The stored up becomes the turned true up.
  // E_NOTIMPL for a view with ViewFlagNoRotate, E_INVALIDARG for a zero axis
  // (both leave the view unchanged), E_FAIL when the frame fails or the angle
  // is not a number.
  HRESULT RotateViewAboutAxis(Vector3 axis, Vector3 point, double angle);
};

static_assert(sizeof(ViewDefinition) == kViewDefinitionBytes, "the in-memory record keeps the stored size");

// Stream form of a view: the fields in order, little-endian.
HRESULT ReadViewDefinition(IStream* stream, ViewDefinition* view);
HRESULT WriteViewDefinition(IStream* stream, const ViewDefinition& view);

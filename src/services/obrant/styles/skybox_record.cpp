/*
 * Builds, copies, streams and compares skybox records, and turns a sky direction and up vector
 * into angles. Assign copies every part even after one fails and returns the first failure. Load
 * and Save use one field order: kind, sides, direction, up, field of view. The kind decides
 * whether six sides or one are stored.
 */
#include "services/obrant/styles/skybox_record.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "services/obrant/graphics/record_io.h"
#include "services/obrant/graphics/vector_compare.h"

namespace {

// The target's extra record made to match the source's.
HRESULT AssignExtra(TextureMapRecord*& target, const TextureMapRecord* source) {
  // A null source frees the target's record. A missing target record is made with nothrow new
  // before TextureMapRecord::Assign copies into it.
  if (source == nullptr) {
    delete target;
    target = nullptr;
    return S_OK;
  }
  if (target == nullptr) {
    target = new (std::nothrow) TextureMapRecord;
    if (target == nullptr) return E_OUTOFMEMORY;
  }
  return target->Assign(*source);
}

}  // namespace

SkyboxRecord::SkyboxRecord()
    : kind(kSkyboxEnvironmentBox),
      direction{0.0, 1.0, 0.0},
      up{0.0, 0.0, 1.0},
      fieldOfView(90.0f),
      extraRecord1(nullptr),
      extraRecord2(nullptr) {}

SkyboxRecord::~SkyboxRecord() {
  DestroySides();
  FreeExtraRecords();
}

HRESULT SkyboxRecord::CopyConstruct(const SkyboxRecord& source) { return Assign(source); }

HRESULT SkyboxRecord::Assign(const SkyboxRecord& source) {
  if (&source == this) return S_OK;
  kind = source.kind;
  HRESULT hr = S_OK;
  // Every side is assigned even after one fails; hr keeps the first result that is not S_OK.
  for (int i = 0; i < kSides; ++i) {
    const HRESULT side = sides[i].Assign(source.sides[i]);
    if (hr == S_OK) hr = side;
  }
  for (int i = 0; i < 3; ++i) {
    direction[i] = source.direction[i];
    up[i] = source.up[i];
  }
  fieldOfView = source.fieldOfView;
  // Both extra records are assigned before their results are merged, so a failure on the first
  // does not skip the second.
  const HRESULT extra1 = AssignExtra(extraRecord1, source.extraRecord1);
  const HRESULT extra2 = AssignExtra(extraRecord2, source.extraRecord2);
  if (hr == S_OK) hr = extra1;
  if (hr == S_OK) hr = extra2;
  return hr;
}

void SkyboxRecord::DestroySides() {
  for (TextureMapRecord& side : sides) side.Release();
}

void SkyboxRecord::FreeExtraRecords() {
  delete extraRecord1;
  extraRecord1 = nullptr;
  delete extraRecord2;
  extraRecord2 = nullptr;
}

HRESULT SkyboxRecord::Load(IStream* stream) {
  HRESULT hr = ReadU32(stream, &kind);
  // 6 sides for kind 0 and 1 side for any other value, including values outside SkyboxKind. If the
  // kind read fails, the loop does not run.
  const int stored = kind == kSkyboxEnvironmentBox ? kSides : 1;
  // A side that does not load whole stays as far as it was read and the next
  // is read after it, as for the components of a set; a stream that has
  // ended fails the reads after it.
  for (int i = 0; i < stored && hr == S_OK; ++i) {
    const HRESULT side = sides[i].Load(stream);
    // Only E_OUTOFMEMORY from a side stops the load. Other side failures are dropped, and the next
    // side is read from wherever the stream stands.
    if (side == E_OUTOFMEMORY) hr = side;
  }
  // Once a read fails, the later reads are skipped and their fields keep their old values.
  for (double* value : {&direction[0], &direction[1], &direction[2], &up[0], &up[1], &up[2]})
    if (hr == S_OK) hr = ReadF64(stream, value);
  if (hr == S_OK) hr = ReadF32(stream, &fieldOfView);
  return hr;
}

HRESULT SkyboxRecord::Save(IStream* stream) const {
  HRESULT hr = WriteU32(stream, kind);
  const int stored = kind == kSkyboxEnvironmentBox ? kSides : 1;
  for (int i = 0; i < stored && hr == S_OK; ++i) hr = sides[i].Save(stream);
  for (double value : {direction[0], direction[1], direction[2], up[0], up[1], up[2]})
    if (hr == S_OK) hr = WriteF64(stream, value);
  if (hr == S_OK) hr = WriteF32(stream, fieldOfView);
  return hr;
}

BOOL SkyboxRecord::IsEqual(const SkyboxRecord& other) const {
  if (kind != other.kind || !IsEqualVector3(direction, other.direction) || !IsEqualVector3(up, other.up) ||
      fieldOfView != other.fieldOfView)
    return FALSE;
  // All six sides are compared even for a single image or sphere map, so differing unused sides
  // make two skyboxes unequal.
  for (int i = 0; i < kSides; ++i)
    if (!sides[i].IsEqual(other.sides[i])) return FALSE;
  return TRUE;
}

SkyOrientation ComputeSkyOrientation(const Vector3& d, const Vector3& up) {
  // For d = (0, 0, 2), the raw sine 2 is replaced by 2 / sqrt(4) = 1, giving an altitude of pi/2.
  // The clamp below catches rounding just past plus or minus 1.
  double sine = d.z;
  if (std::fabs(sine) > 1.0) sine = d.z / std::sqrt(DotVector3(d, d));
  const double altitude = std::isnan(sine) ? 0.0 : std::asin(std::fmax(-1.0, std::fmin(1.0, sine)));
  const Vector3 h = NormalizeVector3(d.y, -d.x, 0.0);
  const Vector3 hd = CrossVector3(h, d);
  const Vector3 v = NormalizeVector3(hd.x, hd.y, hd.z);
  const Vector3 r = CrossVector3(d, up);
  // d = (0, 1, 0) gives azimuth 0 and d = (1, 0, 0) gives atan2(-1, 0) = -pi/2. The roll is the
  // angle of r = d x up in the (h, v) frame across the direction.
  return SkyOrientation{std::atan2(-d.x, d.y), altitude, std::atan2(DotVector3(v, r), DotVector3(h, r))};
}

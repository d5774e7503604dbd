// SkyboxRecord: the background of a view style, an environment box of six
// images, a single image or a sphere map, with the sky's orientation.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/vector3.h"
#include "services/obrant/styles/texture_map_record.h"

enum SkyboxKind : ULONG {
  kSkyboxEnvironmentBox = 0,  // six sides
  kSkyboxSingleImage = 1,     // side 0 only
  kSkyboxSphereMap = 2,       // side 0 only
};

class SkyboxRecord {
 public:
  static constexpr int kSides = 6;  // front, right, back, left, bottom, top

  // Kind 0, default sides, direction (0, 1, 0), up (0, 0, 1), a field of view
  // of 90 degrees, no extra records.
  SkyboxRecord();
  ~SkyboxRecord();
  SkyboxRecord(const SkyboxRecord&) = delete;
  SkyboxRecord& operator=(const SkyboxRecord&) = delete;

  // Assign on a new record.
  HRESULT CopyConstruct(const SkyboxRecord& source);
  // Kind, sides, orientation and each extra record (assigned, freed or made
  // to match the source's). E_OUTOFMEMORY when a copy cannot be made.
  HRESULT Assign(const SkyboxRecord& source);
  // Frees the names and image blocks of the six sides.
  void DestroySides();
  void FreeExtraRecords();

  // Kind, side 0, sides 1 to 5 for an environment box only, direction, up,
  // field of view; sides a kind does not store keep their defaults. A side
  // that fails to load is kept as far as it was read and the load reads on;
  // the result is that of the last read (E_OUTOFMEMORY at once for a side
  // that could not be made).
  HRESULT Load(IStream* stream);
  // The first failed write, or S_OK.
  HRESULT Save(IStream* stream) const;
  // Kind, direction and up within 1e-10, field of view exactly, and all six
  // sides, whatever the kind stores. The extra records take no part.
  BOOL IsEqual(const SkyboxRecord& other) const;

  ULONG kind;
  TextureMapRecord sides[kSides];
  double direction[3];
  double up[3];
  float fieldOfView;  // degrees
  // Never stored and never compared; copied with the skybox.
  TextureMapRecord* extraRecord1;
  TextureMapRecord* extraRecord2;
};

// The orientation of an environment box, in radians, from its sky direction
// and up vector: the azimuth of the direction about z, its altitude and the
// roll of the up vector about it.
struct SkyOrientation {
  double azimuth;
  double altitude;
  double roll;
};

// A direction longer than 1 upwards has its altitude measured on its unit
// vector, where asin of the raw height would have no value; the altitude is
// never NaN.
SkyOrientation ComputeSkyOrientation(const Vector3& direction, const Vector3& up);

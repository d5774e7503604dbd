// StripRecord: one triangle strip as the strip enumerator hands it out
// (GeometryType 50), in double precision, with the face it belongs to. The
// arrays and the face belong to the enumerator and are overwritten by its
// next Next; a client copies what it keeps.
#pragma once

#include "services/obrant/graphics/face_info.h"

struct StripRecord {
  ULONG vertexCount;  // n
  double* positions;  // x, y, z per vertex: 3n doubles
  double* normals;    // 3n doubles; zeros where the buffer has no per-vertex normals
  double* u;          // n doubles; zeros where the buffer has no texture coordinates
  double* v;          // n doubles
  ULONG reserved;     // 0
  FaceInfo* face;
};

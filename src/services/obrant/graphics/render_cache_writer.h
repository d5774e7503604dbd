// The writer of render caches, the counterpart of RenderCache::Load: from a
// short description of a body's geometry it writes the "Info" record and the
// "L%d-T%d" geometry streams, as a "Cache%lu" storage of compressed streams in
// a document's "Display" storage, or inside the compound-file image of
// "UnifiedCache". Used to make sample documents and test fixtures; the
// services must be started (the record bodies are registered at start-up).
#pragma once

#include <utility>
#include <vector>

#include "platform/storage.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/vector3.h"

// One triangle strip, its vertices in strip order. Each attribute is either
// absent or given for every position.
struct StripDescription {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;          // stored as floats
  std::vector<float> textureParameters;  // u and v per position
  // Bits 0-1 make the perimeter edge that leaves the vertex visible; without
  // edge flags a strip has no edge lines.
  std::vector<BYTE> edgeFlags;
};

// One face: one geometry buffer holding its strips, each closed by the strip
// separator. An attribute that some strip of the face has is stored for
// every strip, as zeros where a strip lacks it.
struct FaceDescription {
  ULONG faceId = 0;
  ULONG styleSlots[3] = {0, 0, 0};  // the face style is the highest non-zero slot
  bool hasBox = false;
  Box3 box;
  std::vector<StripDescription> strips;
};

enum class GeometryStreamForm {
  kNodeList,       // one node-list record: face ids, style slots and boxes kept
  kBufferRecords,  // one buffer record per face: ids, slots and boxes dropped
};

// One "L%d-T%d" stream.
struct GeometryStreamDescription {
  ULONG level = 0;  // 0-2
  ULONG part = 1;   // 1: face strips (T1), 0: the T0 list
  GeometryStreamForm form = GeometryStreamForm::kNodeList;
  std::vector<FaceDescription> faces;
};

// The "Info" record, always in the current form (format tag 81).
struct CacheInfoDescription {
  USHORT version = kGraphicRecordVersion;  // below 257 marks an old record
  bool hasBox = true;                      // without a box the zero box is stored
  Box3 box;
  double lodScale = 1.0;
  ULONGLONG auxiliary = 0;  // stored as 8 bytes, little-endian
  double parameterA = 0;
  double parameterB = 0;
};

struct RenderCacheDescription {
  bool hasInfo = true;
  CacheInfoDescription info;
  std::vector<GeometryStreamDescription> streams;
};

// A cache number and its description.
typedef std::pair<ULONG, RenderCacheDescription> NumberedRenderCache;

// One RenderCacheRecord with its header.
HRESULT WriteCacheInfoRecord(IStream* stream, const CacheInfoDescription& info);
// The records of one geometry stream. E_INVALIDARG for an attribute whose
// count does not match the positions of its strip.
HRESULT WriteGeometryStream(IStream* stream, const GeometryStreamDescription& description);

// "Cache%lu" in parent with "Info" (when described) and the geometry streams,
// each made afresh: compressed block streams with compressed set, else plain
// streams (the form inside the unified image).
HRESULT WriteRenderCacheStorage(IStorage* parent, ULONG cacheNumber, const RenderCacheDescription& cache,
                                BOOL compressed);
// The image of an in-memory compound file holding the caches with plain
// streams, written to target as it is (the caller compresses it).
HRESULT WriteUnifiedCacheImage(IStream* target, const std::vector<NumberedRenderCache>& caches);
// The compressed stream "UnifiedCache" in parent holding that image.
HRESULT WriteUnifiedCache(IStorage* parent, const std::vector<NumberedRenderCache>& caches);

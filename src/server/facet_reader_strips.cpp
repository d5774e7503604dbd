// FacetReader's faces and strips: the tables built from each body's strip
// enumeration at Open, the loading of a strip's vertex data on demand, and
// the interface methods that answer from them.
#include <cstring>
#include <new>
#include <vector>

#include "server/facet_reader.h"
#include "server/method_guard.h"
#include "server/module_app.h"
#include "services/obrant/graphics/geometry_type.h"

namespace {

// The face id before the first strip of a pass: every pass over a body's
// strips starts from it, with no current face.
constexpr ULONG kNoFaceId = 0xFFFFFFFFu;
constexpr LONG kNoFace = -1;

// How a caller's VARIANT asks for an array: not at all, as the array field
// of the VARIANT, or through the VARIANT's pointer to an array.
enum class ArrayRequest { kNone, kInVariant, kByReference };

HRESULT ParseArrayRequest(const VARIANT* variant, ArrayRequest* request) {
  *request = ArrayRequest::kNone;
  if (variant == nullptr || variant->vt == VT_EMPTY || variant->vt == VT_ERROR) return S_OK;
  if (variant->vt == (VT_ARRAY | VT_R8)) {
    *request = ArrayRequest::kInVariant;
    return S_OK;
  }
  // A reference must say where the array goes.
  if (variant->vt == (VT_BYREF | VT_ARRAY | VT_R8) && variant->pparray != nullptr) {
    *request = ArrayRequest::kByReference;
    return S_OK;
  }
  return E_INVALIDARG;
}

SAFEARRAY** ArraySlot(VARIANT* variant, ArrayRequest request) {
  if (request == ArrayRequest::kNone) return nullptr;
  return request == ArrayRequest::kInVariant ? &variant->parray : variant->pparray;
}

// Readies *array for n doubles from its lower bound on, making a VT_R8
// vector when it holds no array and enlarging one that is too short, then
// has write put the n doubles at the array's data. S_FALSE, the array
// untouched, for one of another shape or element type and for a fixed-size
// one too short.
template <typename Write>
HRESULT FillDoubleArray(LONG n, SAFEARRAY** array, Write write) {
  if (n < 0) return E_INVALIDARG;
  LONG lower = 0;
  bool madeHere = false;
  if (FAILED(SafeArrayGetLBound(*array, 1, &lower))) {
    SAFEARRAYBOUND bound = {ULONG(n), 0};
    *array = SafeArrayCreate(VT_R8, 1, &bound);
    if (*array == nullptr) return E_OUTOFMEMORY;
    lower = 0;
    madeHere = true;
  } else {
    LONG upper = 0;
    const HRESULT hr = SafeArrayGetUBound(*array, 1, &upper);
    if (FAILED(hr)) return hr;
    SAFEARRAY* target = *array;
    // Only a vector of plain 8-byte values can take the doubles: an element
    // put with one index into an array of more dimensions, or as a string
    // or interface pointer (also 8 bytes here), would read past the value.
    if (SafeArrayGetDim(target) != 1 || SafeArrayGetElemsize(target) != sizeof(double) ||
        (target->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD)) != 0)
      return S_FALSE;
    const LONGLONG elements = LONGLONG(upper) - LONGLONG(lower) + 1;
    if (LONGLONG(n) > elements) {
      if ((target->fFeatures & FADF_FIXEDSIZE) != 0) return S_FALSE;
      // A longer array keeps its length; a shorter one grows.
      SAFEARRAYBOUND bound = {ULONG(n), lower};
      const HRESULT redim = SafeArrayRedim(target, &bound);
      if (FAILED(redim)) return redim;
    }
  }
  // Every array that gets here holds plain 8-byte values from its lower
  // bound on, room for n of them: storing the doubles one PutElement at a
  // time would give the same bytes, a strip at a time far more slowly.
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(*array, &data);
  if (SUCCEEDED(hr)) {
    if (n > 0) write(static_cast<double*>(data));
    hr = SafeArrayUnaccessData(*array);
  }
  if (FAILED(hr) && madeHere) {
    SafeArrayDestroy(*array);
    *array = nullptr;
  }
  return hr;
}

// FillDoubleArray with n doubles from values.
HRESULT CopyDoubleArray(LONG n, const double* values, SAFEARRAY** array) {
  return FillDoubleArray(n, array, [&](double* data) { std::memcpy(data, values, size_t(n) * sizeof(double)); });
}

}  // namespace

HRESULT FacetReader::get_FaceCount(LONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  if (!open_) return E_FAIL;
  return get_BodyFaceCount(1, pVal);
}

HRESULT FacetReader::get_BodyFaceCount(LONG nBody, LONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (pVal != nullptr) *pVal = 0;
    if (!open_) return E_FAIL;
    if (pVal == nullptr) return E_POINTER;
    if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
    BodyEntry& body = bodies_[nBody - 1];
    // A load that ran out of memory or met a read fault is no body without
    // faces.
    const HRESULT loaded = ReloadBodyIfNeeded(nBody - 1);
    if (FAILED(loaded)) return loaded;
    if (body.graphic != nullptr) {
      ULONG count = 0;
      body.graphic->GetInfo(kGraphicInfoFaceCount, &count);
      *pVal = LONG(count);
      body.faceCount = *pVal;
    }
    return S_OK;
  });
}

HRESULT FacetReader::get_BodyFaceStripCount(LONG nBody, LONG nFace, LONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (pVal == nullptr) return E_POINTER;
    *pVal = 0;
    if (!open_) return E_FAIL;
    if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
    HRESULT hr = RefreshFaceCount(nBody);
    if (FAILED(hr)) return hr;
    const BodyEntry& body = bodies_[nBody - 1];
    if (nFace < 1 || nFace > body.faceCount) return E_INVALIDARG;
    if (nFace > body.faceTableLength) return E_FAIL;
    *pVal = body.faces[nFace - 1].stripCount;
    return S_OK;
  });
}

HRESULT FacetReader::get_BodyFaceStyle(LONG nBody, LONG nFace, ULONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (!open_) return E_FAIL;
    if (pVal == nullptr) return E_POINTER;
    *pVal = 0;
    if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
    HRESULT hr = RefreshFaceCount(nBody);
    if (FAILED(hr)) return hr;
    const BodyEntry& body = bodies_[nBody - 1];
    if (nFace < 1 || nFace > body.faceCount) return E_INVALIDARG;
    if (nFace > body.faceTableLength) return E_FAIL;
    *pVal = body.faces[nFace - 1].style;
    return S_OK;
  });
}

HRESULT FacetReader::get_BodyFaceStripVertCount(LONG nBody, LONG nFace, LONG nStrip, LONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (!open_) return E_FAIL;
    if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
    BodyEntry& body = bodies_[nBody - 1];
    // The stored count, without a refresh: while it is unknown (-1) every
    // face is refused.
    if (nFace < 1 || nFace > body.faceCount) return E_INVALIDARG;
    if (pVal == nullptr) return E_POINTER;
    *pVal = 0;
    const HRESULT loaded = ReloadBodyIfNeeded(nBody - 1);
    if (FAILED(loaded)) return loaded;
    if (nFace > body.faceTableLength) return E_FAIL;
    if (nStrip < 1 || nStrip > body.faces[nFace - 1].stripCount) return E_INVALIDARG;
    const LONG s = StripIndex(body, nFace - 1, nStrip - 1);
    if (s < 0) return E_FAIL;
    *pVal = body.strips[s].vertexCount;
    return S_OK;
  });
}

HRESULT FacetReader::GetBodyFaceStrip(LONG nBody, LONG nFace, LONG nStrip, LONG* nVerts, SAFEARRAY** ppVerts,
                                      VARIANT* ppNorms, VARIANT* ppParams) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (!open_) return E_FAIL;
    if (nVerts == nullptr || ppVerts == nullptr) return E_POINTER;
    ArrayRequest normalsRequest, paramsRequest;
    if (FAILED(ParseArrayRequest(ppNorms, &normalsRequest))) return E_INVALIDARG;
    if (FAILED(ParseArrayRequest(ppParams, &paramsRequest))) return E_INVALIDARG;
    if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
    HRESULT hr = RefreshFaceCount(nBody);
    if (FAILED(hr)) return hr;
    const BodyEntry& body = bodies_[nBody - 1];
    if (nFace < 1 || nFace > body.faceCount) return E_INVALIDARG;
    *nVerts = 0;
    if (nFace > body.faceTableLength) return E_FAIL;
    if (nStrip < 1 || nStrip > body.faces[nFace - 1].stripCount) return E_INVALIDARG;

    // A strip that the geometry does not hold as the tables say is
    // answered S_OK with no vertices, as callers have always seen it; one
    // that memory ran out for, E_OUTOFMEMORY. S_FALSE (an array that could
    // not take the values) is no failure.
    hr = HandOutStrip(nBody - 1, nFace - 1, nStrip - 1, nVerts, ppVerts, ArraySlot(ppNorms, normalsRequest),
                      ArraySlot(ppParams, paramsRequest));
    if (hr == E_OUTOFMEMORY) return hr;
    return FAILED(hr) ? E_FAIL : S_OK;
  });
}

HRESULT FacetReader::HandOutStrip(LONG body, LONG face, LONG strip, LONG* nVerts, SAFEARRAY** positions,
                                  SAFEARRAY** normals, SAFEARRAY** params) {
  BodyEntry& entry = bodies_[body];
  const LONG s = StripIndex(entry, face, strip);
  if (s < 0) return S_OK;
  HoldStrip(body, s);
  const bool needPositions = !held_.hasPositions;
  const bool needNormals = normals != nullptr && !held_.hasNormals;
  const bool needParams = params != nullptr && !held_.hasParameters;
  if (!needPositions && !needNormals && !needParams) {
    // Read vertex by vertex before: the held arrays have it all.
    const LONG n = held_.vertexCount;
    *nVerts = n;
    HRESULT hr = CopyDoubleArray(3 * n, held_.positions.get(), positions);
    if (SUCCEEDED(hr) && normals != nullptr) hr = CopyDoubleArray(3 * n, held_.normals.get(), normals);
    if (SUCCEEDED(hr) && params != nullptr) hr = CopyDoubleArray(2 * n, held_.parameters.get(), params);
    return hr;
  }

  ULONG vertexCount = 0;
  const HRESULT stepped = StepToStrip(body, s, &vertexCount);
  if (stepped != S_OK) return stepped == E_OUTOFMEMORY ? stepped : S_OK;
  const LONG n = entry.strips[s].vertexCount;
  // The table's count sizes the arrays; a strip that holds another count
  // is not this strip.
  if (n < 0 || vertexCount != ULONG(n)) return S_OK;
  const HRESULT reserved = ReserveHeldArrays(size_t(n), needPositions, needNormals, needParams);
  if (FAILED(reserved)) return reserved;
  // Each array straight from the geometry into the caller's, u and v
  // interleaved as callers receive them.
  const GraphicStripEnumerator& enumerator = *entry.enumerator;
  *nVerts = n;
  HRESULT hr =
      FillDoubleArray(3 * n, positions, [&](double* to) { enumerator.CopyStrip(to, nullptr, nullptr, nullptr, 2); });
  if (SUCCEEDED(hr) && normals != nullptr)
    hr = FillDoubleArray(3 * n, normals, [&](double* to) { enumerator.CopyStrip(nullptr, to, nullptr, nullptr, 2); });
  if (SUCCEEDED(hr) && params != nullptr)
    hr = FillDoubleArray(2 * n, params, [&](double* to) { enumerator.CopyStrip(nullptr, nullptr, to, to + 1, 2); });
  return hr;
}

HRESULT FacetReader::GetBodyFaceStripVertex(LONG nBody, LONG nFace, LONG nStrip, LONG nVert, double* dVertX,
                                            double* dVertY, double* dVertZ, double* dNormX, double* dNormY,
                                            double* dNormZ, double* dTexU, double* dTexV) {
  const ModuleStateScope state(VNFacetModuleState());
  return GuardMethod([&] {
    if (!open_) return E_FAIL;
    if (dVertX == nullptr || dVertY == nullptr || dVertZ == nullptr) return E_POINTER;
    const int normalPointers = (dNormX != nullptr) + (dNormY != nullptr) + (dNormZ != nullptr);
    const int paramPointers = (dTexU != nullptr) + (dTexV != nullptr);
    if ((normalPointers != 0 && normalPointers != 3) || paramPointers == 1) return E_INVALIDARG;
    const BOOL wantNormals = normalPointers == 3;
    const BOOL wantParams = paramPointers == 2;
    if (nBody < 1 || nBody > bodyCount_) return E_INVALIDARG;
    HRESULT hr = ReloadBodyIfNeeded(nBody - 1);
    if (FAILED(hr)) return hr;
    hr = RefreshFaceCount(nBody);
    if (FAILED(hr)) return hr;
    const BodyEntry& body = bodies_[nBody - 1];
    if (nFace < 1 || nFace > body.faceCount) return E_INVALIDARG;
    if (nFace > body.faceTableLength) return E_FAIL;
    if (nStrip < 1 || nStrip > body.faces[nFace - 1].stripCount) return E_INVALIDARG;

    const HeldStrip* strip = nullptr;
    // As GetBodyFaceStrip: a strip that the geometry does not hold gives
    // S_OK, one that memory ran out for E_OUTOFMEMORY, and nothing is
    // written.
    hr = EnsureStripLoaded(nBody - 1, nFace - 1, nStrip - 1, wantNormals, wantParams, &strip);
    if (hr != S_OK) return hr == E_OUTOFMEMORY ? hr : S_OK;
    if (nVert < 1 || nVert > strip->vertexCount) return E_INVALIDARG;
    const LONG i = nVert - 1;
    const double* position = &strip->positions[3 * i];
    *dVertX = position[0];
    *dVertY = position[1];
    *dVertZ = position[2];
    if (wantNormals) {
      const double* normal = strip->hasNormals ? &strip->normals[3 * i] : nullptr;
      *dNormX = normal != nullptr ? normal[0] : 0.0;
      *dNormY = normal != nullptr ? normal[1] : 0.0;
      *dNormZ = normal != nullptr ? normal[2] : 0.0;
    }
    if (wantParams) {
      const double* uv = strip->hasParameters ? &strip->parameters[2 * i] : nullptr;
      *dTexU = uv != nullptr ? uv[0] : 0.0;
      *dTexV = uv != nullptr ? uv[1] : 0.0;
    }
    return S_OK;
  });
}

HRESULT FacetReader::RefreshFaceCount(LONG nBody) {
  BodyEntry& body = bodies_[nBody - 1];
  if (body.faceCount != -1) return S_OK;
  LONG count = 0;
  const HRESULT hr = get_BodyFaceCount(nBody, &count);
  if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_FAIL;
  body.faceCount = count;
  return S_OK;
}

HRESULT FacetReader::EnsureStripLoaded(LONG body, LONG face, LONG strip, BOOL wantNormals, BOOL wantParams,
                                       const HeldStrip** held) {
  const LONG s = StripIndex(bodies_[body], face, strip);
  if (s < 0) return S_FALSE;
  HoldStrip(body, s);
  if (!held_.hasPositions || (wantNormals && !held_.hasNormals) || (wantParams && !held_.hasParameters)) {
    const HRESULT hr = LoadStripData(body, face, strip, wantNormals, wantParams);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : S_FALSE;
  }
  if (!held_.hasPositions) return S_FALSE;
  *held = &held_;
  return S_OK;
}

void FacetReader::HoldStrip(LONG body, LONG s) {
  if (held_.body == body && held_.strip == s) return;
  held_.body = body;
  held_.strip = s;
  held_.vertexCount = bodies_[body].strips[s].vertexCount;
  held_.hasPositions = held_.hasNormals = held_.hasParameters = false;
}

HRESULT FacetReader::BuildTables() {
  std::vector<StripShape> shapes;
  for (LONG i = 0; i < bodyCount_; ++i) {
    BodyEntry& body = bodies_[i];
    if (body.graphic == nullptr) {
      // A shortage or a read fault fails the open; a body without a cache
      // has no strips.
      const HRESULT loaded = LoadBody(i);
      if (FAILED(loaded)) return loaded;
    }
    if (body.graphic == nullptr) continue;
    // A loaded body always has an enumerator but when memory ran out.
    GraphicStripEnumerator* enumerator = RestartEnumerator(body);
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    // The one walk of the body's strips: counts and faces only, no vertex
    // converted. The tables below come from what it found.
    if (!ReadStripShapes(enumerator, &shapes)) return E_OUTOFMEMORY;
    // The walk leaves the enumerator at its end: the next strip load starts
    // it over.
    body.stripCursor = -1;

    ULONG faceCount = 0;
    if (FAILED(body.graphic->GetInfo(kGraphicInfoFaceCount, &faceCount))) faceCount = 0;
    body.faceCount = LONG(faceCount);
    body.stripCount = LONG(shapes.size());
    if (body.faces == nullptr && body.faceCount > 0) {
      body.faces.reset(new (std::nothrow) FaceEntry[size_t(body.faceCount)]);
      if (body.faces == nullptr) return E_OUTOFMEMORY;
      body.faceTableLength = body.faceCount;
    }
    HRESULT hr = EnterFaces(i, shapes);
    if (FAILED(hr)) return hr;
    if (body.strips == nullptr && body.stripCount > 0) {
      body.strips.reset(new (std::nothrow) StripEntry[size_t(body.stripCount)]);
      if (body.strips == nullptr) return E_OUTOFMEMORY;
      body.stripTableLength = body.stripCount;
    }
    EnterStrips(i, shapes);
  }
  return S_OK;
}

bool FacetReader::ReadStripShapes(GraphicStripEnumerator* enumerator, std::vector<StripShape>* shapes) {
  shapes->clear();
  StripShape shape;
  FaceInfo face;
  try {
    while (SUCCEEDED(enumerator->NextShape(&shape.vertexCount, &face))) {
      shape.faceId = face.faceId;
      shape.faceStyle = face.faceStyle;
      shapes->push_back(shape);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

HRESULT FacetReader::EnterFaces(LONG index, const std::vector<StripShape>& shapes) {
  BodyEntry& body = bodies_[index];
  // Each run of strips with one face id fills the next entry.
  ULONG previousId = kNoFaceId;
  LONG next = 0;
  for (const StripShape& strip : shapes) {
    if (strip.faceId == previousId) continue;
    previousId = strip.faceId;
    if (next < body.faceTableLength) {
      body.faces[next].faceId = strip.faceId;
      body.faces[next].style = strip.faceStyle;
      ++next;
    }
  }
  // Then the strips of each face, found by id among the entries.
  for (LONG f = 0; f < body.faceTableLength; ++f) body.faces[f].stripCount = 0;
  previousId = kNoFaceId;
  LONG face = kNoFace;
  for (const StripShape& strip : shapes) {
    if (strip.faceId != previousId) {
      previousId = strip.faceId;
      face = FindFace(index, face, previousId);
    }
    if (face >= 0) ++body.faces[face].stripCount;
  }
  for (LONG f = 0; f < body.faceTableLength; ++f) {
    FaceEntry& entry = body.faces[f];
    entry.stripIndices.reset(new (std::nothrow) LONG[size_t(entry.stripCount)]);
    if (entry.stripIndices == nullptr) return E_OUTOFMEMORY;
    for (LONG k = 0; k < entry.stripCount; ++k) entry.stripIndices[k] = -1;
  }
  return S_OK;
}

void FacetReader::EnterStrips(LONG index, const std::vector<StripShape>& shapes) {
  BodyEntry& body = bodies_[index];
  ULONG previousId = kNoFaceId;
  LONG face = kNoFace;
  LONG counter = 0;
  LONG n = 0;
  for (const StripShape& strip : shapes) {
    if (strip.faceId != previousId) {
      previousId = strip.faceId;
      face = FindFace(index, face, previousId);
      counter = 0;
    }
    if (n < body.stripTableLength) {
      body.strips[n].vertexCount = LONG(strip.vertexCount);
      body.strips[n].faceIndex = face;
    }
    // Bounded by the list the face entries made: a face id that comes back
    // in a later run enters its strips from the start of the list again.
    if (face >= 0) {
      FaceEntry& entry = body.faces[face];
      if (entry.stripIndices != nullptr && counter < entry.stripCount) entry.stripIndices[counter++] = n;
    }
    ++n;
  }
}

GraphicStripEnumerator* FacetReader::RestartEnumerator(BodyEntry& body) {
  body.stripCursor = -1;
  if (body.enumerator != nullptr) {
    body.enumerator->Reset();
  } else if (FAILED(body.graphic->CreateEnumerator(0, &body.enumerator))) {
    body.enumerator = nullptr;
  }
  return body.enumerator;
}

LONG FacetReader::FindFace(LONG body, LONG hint, ULONG faceId) const {
  if (bodies_ == nullptr || body < 0 || body >= bodyCount_) return -1;
  const BodyEntry& entry = bodies_[body];
  const LONG count = entry.faceTableLength;
  if (entry.faces == nullptr || count <= 0) return -1;
  if (hint < 0 || hint >= count) hint = 0;
  for (LONG k = 0, f = hint; k < count; ++k, f = f + 1 < count ? f + 1 : 0)
    if (entry.faces[f].faceId == faceId) return f;
  return -1;
}

LONG FacetReader::StripIndex(const BodyEntry& body, LONG face, LONG strip) const {
  if (face < 0 || face >= body.faceTableLength) return -1;
  const FaceEntry& entry = body.faces[face];
  if (strip < 0 || strip >= entry.stripCount || entry.stripIndices == nullptr) return -1;
  const LONG s = entry.stripIndices[strip];
  return s >= 0 && s < body.stripTableLength ? s : -1;
}

HRESULT FacetReader::LoadStripData(LONG body, LONG face, LONG strip, BOOL wantNormals, BOOL wantParams) {
  if (bodies_ == nullptr || body < 0 || body >= bodyCount_) return E_INVALIDARG;
  BodyEntry& entry = bodies_[body];
  if (face < 0 || face >= entry.faceCount || face >= entry.faceTableLength) return E_INVALIDARG;
  if (strip < 0 || strip >= entry.faces[face].stripCount) return E_INVALIDARG;
  const LONG s = StripIndex(entry, face, strip);
  if (s < 0) return E_FAIL;
  HoldStrip(body, s);
  const bool missing =
      !held_.hasPositions || (wantNormals && !held_.hasNormals) || (wantParams && !held_.hasParameters);
  if (!missing) return S_OK;
  ULONG vertexCount = 0;
  const HRESULT hr = StepToStrip(body, s, &vertexCount);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  return CopyStripArrays(*entry.enumerator, vertexCount, entry.strips[s], wantNormals, wantParams);
}

HRESULT FacetReader::StepToStrip(LONG body, LONG s, ULONG* vertexCount) {
  BodyEntry& entry = bodies_[body];
  if (entry.graphic == nullptr) return E_FAIL;
  if (entry.enumerator == nullptr) {
    const HRESULT hr = entry.graphic->CreateEnumerator(0, &entry.enumerator);
    if (FAILED(hr)) {
      entry.enumerator = nullptr;
      return hr;
    }
    // Made without memory for its buffers: there is nothing to read from.
    if (entry.enumerator == nullptr) return E_OUTOFMEMORY;
    entry.stripCursor = 0;
  } else if (entry.stripCursor == s + 1 && entry.enumerator->CurrentVertexCount(vertexCount)) {
    // The strip handed out last: its arrays asked for again, or read vertex
    // by vertex after they went to the caller.
    return S_OK;
  } else if (entry.stripCursor < 0 || entry.stripCursor > s) {
    entry.enumerator->Reset();
    entry.stripCursor = 0;
  }

  LONG steps = 0;
  for (;;) {
    FaceInfo faceInfo;
    if (FAILED(entry.enumerator->NextShape(vertexCount, &faceInfo))) return S_FALSE;
    ++steps;
    if (entry.stripCursor++ != s) continue;
    if (DebugLogSearch && logOpen_)
      std::fprintf(debugLog_, "Search steps to read body %d, strip %d = %d\n", int(body), int(s), int(steps));
    return S_OK;
  }
}

HRESULT FacetReader::ReserveHeldArrays(size_t count, bool positions, bool normals, bool parameters) {
  const bool growPositions = positions && held_.positionsRoom < 3 * count;
  const bool growNormals = normals && held_.normalsRoom < 3 * count;
  const bool growParams = parameters && held_.parametersRoom < 2 * count;
  std::unique_ptr<double[]> positionBlock, normalBlock, parameterBlock;
  if (growPositions) positionBlock.reset(new (std::nothrow) double[3 * count]);
  if (growNormals) normalBlock.reset(new (std::nothrow) double[3 * count]);
  if (growParams) parameterBlock.reset(new (std::nothrow) double[2 * count]);
  if ((growPositions && positionBlock == nullptr) || (growNormals && normalBlock == nullptr) ||
      (growParams && parameterBlock == nullptr))
    return E_OUTOFMEMORY;
  if (growPositions) {
    held_.positions = std::move(positionBlock);
    held_.positionsRoom = 3 * count;
  }
  if (growNormals) {
    held_.normals = std::move(normalBlock);
    held_.normalsRoom = 3 * count;
  }
  if (growParams) {
    held_.parameters = std::move(parameterBlock);
    held_.parametersRoom = 2 * count;
  }
  return S_OK;
}

HRESULT FacetReader::CopyStripArrays(const GraphicStripEnumerator& enumerator, ULONG vertexCount,
                                     const StripEntry& entry, BOOL wantNormals, BOOL wantParams) {
  const LONG n = entry.vertexCount;
  // The table's count sizes the arrays; a strip that holds another count
  // is not this strip.
  if (n < 0 || vertexCount != ULONG(n)) return E_FAIL;
  const bool needPositions = !held_.hasPositions;
  const bool needNormals = wantNormals && !held_.hasNormals;
  const bool needParams = wantParams && !held_.hasParameters;
  const HRESULT hr = ReserveHeldArrays(size_t(n), needPositions, needNormals, needParams);
  if (FAILED(hr)) return hr;
  // Straight from the geometry into the held arrays, u and v interleaved as
  // callers receive them.
  double* const uv = needParams ? held_.parameters.get() : nullptr;
  enumerator.CopyStrip(needPositions ? held_.positions.get() : nullptr, needNormals ? held_.normals.get() : nullptr,
                       uv, uv != nullptr ? uv + 1 : nullptr, 2);
  held_.hasPositions = held_.hasPositions || needPositions;
  held_.hasNormals = held_.hasNormals || needNormals;
  held_.hasParameters = held_.hasParameters || needParams;
  return S_OK;
}

void FacetReader::DumpCounts() const {
  if (bodies_ == nullptr) {
    std::fputs("File isn't open yet!\n", debugLog_);
    return;
  }
  for (LONG i = 0; i < bodyCount_; ++i) {
    const BodyEntry& body = bodies_[i];
    std::fprintf(debugLog_, "Face count for body %d = %d\n", int(i), int(body.faceCount));
    if (body.faces == nullptr) continue;
    for (LONG j = 0; j < body.faceTableLength; ++j) {
      const FaceEntry& face = body.faces[j];
      std::fprintf(debugLog_, "  Strip count for body %d, face %d = %d\n", int(i), int(j), int(face.stripCount));
      if (body.strips == nullptr) continue;
      for (LONG k = 0; k < face.stripCount; ++k) {
        const LONG strip = StripIndex(body, j, k);
        if (strip < 0) continue;
        std::fprintf(debugLog_, "    Vertex count for body %d, face %d, strip %d = %d\n", int(i), int(j), int(k),
                     int(body.strips[strip].vertexCount));
      }
    }
  }
}

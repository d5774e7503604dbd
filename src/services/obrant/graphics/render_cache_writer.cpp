/*
 * Writes render caches in the layout that Load reads: an Info stream holding one render-cache
 * record, and one geometry stream per level and part, holding either buffer records or one
 * node-list record. Each face's strips first become a GeometryBuffer. WriteChildStream creates
 * each stream afresh, can wrap it in a compressed stream, and commits it. WriteRenderCacheStorage
 * writes one numbered cache storage, while WriteUnifiedCache saves a compressed storage image of
 * several such storages into the UnifiedCache stream.
 */
#include "services/obrant/graphics/render_cache_writer.h"

#include <memory>
#include <new>

#include "platform/com_object.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/geometry_type.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/icompressed_storage.h"
#include "services/obrant/out_of_memory_guard.h"

namespace {

// Fresh children, whatever was there before.
constexpr DWORD kFreshChildMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Three coordinates per vertex, with per-vertex attributes: the strip reader
// reads none for dimension codes 0 and 1 (1 is the code of edge lines).
constexpr BYTE kSolidDimension = 3;

// Each optional array must be empty or match the positions: one normal and one edge flag per
// vertex, and two texture values per vertex. For example, 4 positions need 8 texture values.
HRESULT CheckStrip(const StripDescription& strip) {
  const size_t n = strip.positions.size();
  if (!strip.normals.empty() && strip.normals.size() != n) return E_INVALIDARG;
  if (!strip.textureParameters.empty() && strip.textureParameters.size() != 2 * n) return E_INVALIDARG;
  if (!strip.edgeFlags.empty() && strip.edgeFlags.size() != n) return E_INVALIDARG;
  return S_OK;
}

// Fills buffer, which is empty, with the strips of face.
HRESULT BuildFaceBuffer(const FaceDescription& face, GeometryBuffer* buffer) {
  // An attribute is written for the whole buffer if any strip has it. Strips that lack it get zero
  // normals, zero texture values or no-edge flags.
  bool normals = false, texture = false, edges = false;
  for (const StripDescription& strip : face.strips) {
    HRESULT hr = CheckStrip(strip);
    if (hr != S_OK) return hr;
    normals = normals || !strip.normals.empty();
    texture = texture || !strip.textureParameters.empty();
    edges = edges || !strip.edgeFlags.empty();
  }
  buffer->Reset(kSolidDimension);
  static const float kZeros[3] = {0, 0, 0};
  static const BYTE kNoEdge = 0;
  // AddVertex reports nothing: a vertex that found no room is simply missing.
  auto add = [buffer](const double* point, const float* normal, const float* uv, const BYTE* edge) {
    const ULONG before = buffer->vertexCount;
    buffer->AddVertex(kSolidDimension, point, normal, uv, nullptr, edge);
    // A call counts as done when the vertex count grew by one. A call with no point is also
    // accepted while the buffer is still empty.
    return buffer->vertexCount == before + 1 || (point == nullptr && before == 0);
  };
  // A shortage raised inside AddVertex comes back from the guard as E_OUTOFMEMORY.
  return GuardOutOfMemory<HRESULT>(E_OUTOFMEMORY, [&] {
    for (const StripDescription& strip : face.strips) {
      for (size_t i = 0; i < strip.positions.size(); ++i) {
        const Vector3& p = strip.positions[i];
        const double point[3] = {p.x, p.y, p.z};
        float normal[3] = {0, 0, 0};
        if (!strip.normals.empty()) {
          normal[0] = float(strip.normals[i].x);
          normal[1] = float(strip.normals[i].y);
          normal[2] = float(strip.normals[i].z);
        }
        const float* uv = strip.textureParameters.empty() ? kZeros : &strip.textureParameters[2 * i];
        const BYTE* edge = strip.edgeFlags.empty() ? &kNoEdge : &strip.edgeFlags[i];
        if (!add(point, normals ? normal : nullptr, texture ? uv : nullptr, edges ? edge : nullptr))
          return E_OUTOFMEMORY;
      }
      // Each strip ends with a call that has no point and no attributes.
      if (!add(nullptr, nullptr, nullptr, nullptr)) return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

// A failing CreateStream and a shortage while widening the name both give NULL, which the caller
// reports as STG_E_CANTSAVE.
IStream* CreateFreshStream(IStorage* storage, const char* name) {
  return GuardOutOfMemory<IStream*>(nullptr, [&] {
    GWideString wideName(name);
    IStream* stream = nullptr;
    if (FAILED(storage->CreateStream(wideName.Text(), kFreshChildMode, 0, 0, &stream))) stream = nullptr;
    return stream;
  });
}

IStorage* CreateFreshStorage(IStorage* parent, const char* name) {
  return GuardOutOfMemory<IStorage*>(nullptr, [&] {
    GWideString wideName(name);
    IStorage* storage = nullptr;
    if (FAILED(parent->CreateStorage(wideName.Text(), kFreshChildMode, 0, 0, &storage))) storage = nullptr;
    return storage;
  });
}

// Writes one stream of storage through body, compressed or plain.
template <class Body>
HRESULT WriteChildStream(IStorage* storage, const char* name, BOOL compressed, Body&& body) {
  ComRef<IStream> stream(CreateFreshStream(storage, name));
  if (!stream) return STG_E_CANTSAVE;
  if (compressed) {
    IStream* wrapped = GuardOutOfMemory<IStream*>(
        nullptr, [&] { return new (std::nothrow) GCompressedStream(stream.Get()); });
    // From here on the compressed stream holds the plain one.
    stream = ComRef<IStream>::Share(wrapped);
    if (!stream) return E_OUTOFMEMORY;
  }
  HRESULT hr = body(stream.Get());
  // The compressed stream's last block goes out here, where a failure can
  // still be reported; its final release adds the trailer.
  HRESULT committed = stream->Commit(STGC_DEFAULT);
  // Commit runs even after the body fails, and the body's error takes precedence over the
  // commit's.
  return SUCCEEDED(hr) ? committed : hr;
}

}  // namespace

HRESULT WriteCacheInfoRecord(IStream* stream, const CacheInfoDescription& info) {
  std::unique_ptr<RenderCache> cache(new (std::nothrow) RenderCache());
  if (!cache) return E_OUTOFMEMORY;
  BYTE auxiliary[kCacheAuxiliaryBytes];
  // The auxiliary value is laid out low byte first, with byte i taking bits 8i to 8i+7. For
  // example, 0x0102 gives 0x02, 0x01 and then zeros.
  for (ULONG i = 0; i < kCacheAuxiliaryBytes; ++i) auxiliary[i] = BYTE(info.auxiliary >> (8 * i));
  HRESULT hr = cache->SetInfo(info.hasBox ? &info.box : nullptr, info.lodScale, auxiliary, info.parameterA,
                              info.parameterB);
  if (hr != S_OK) return hr;
  GraphicRecord record;
  return record.Write(stream, kRenderCacheRecord, info.version, cache.get(), 0);
}

HRESULT WriteGeometryStream(IStream* stream, const GeometryStreamDescription& description) {
  const size_t count = description.faces.size();
  std::vector<std::unique_ptr<GeometryBuffer>> buffers;
  // All buffers are built before anything is written, so a bad strip or a shortage fails the
  // stream before it holds any record.
  for (const FaceDescription& face : description.faces) {
    buffers.emplace_back(new (std::nothrow) GeometryBuffer(nullptr));
    if (!buffers.back()) return E_OUTOFMEMORY;
    HRESULT hr = BuildFaceBuffer(face, buffers.back().get());
    if (hr != S_OK) return hr;
  }
  // In the buffer-record form, the reader makes one node per record, without the faces' boxes, ids
  // or slots.
  if (description.form == GeometryStreamForm::kBufferRecords) {
    for (size_t i = 0; i < count; ++i) {
      GraphicRecord record;
      HRESULT hr = record.Write(stream, kGeometryBufferRecord, kGraphicRecordVersion, buffers[i].get(), 0);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }
  // Nodes of the writer's own, linked in face order; their box copies are
  // given back by Clear.
  std::vector<std::unique_ptr<GeometryNode>> nodes;
  HRESULT hr = S_OK;
  for (size_t i = 0; i < count && hr == S_OK; ++i) {
    const FaceDescription& face = description.faces[i];
    nodes.emplace_back(new (std::nothrow) GeometryNode(kGeometryBufferType, buffers[i].get(),
                                                       face.hasBox ? &face.box : nullptr, face.faceId, 0, 0));
    // A face whose box copy could not be made counts as a shortage, rather than being written
    // without its box.
    if (!nodes.back() || (face.hasBox && nodes.back()->box == nullptr)) {
      hr = E_OUTOFMEMORY;
      break;
    }
    nodes.back()->SetSlots(3, face.styleSlots);
    // Linking each node to the one before keeps the list in face order, starting at nodes[0].
    if (i > 0) nodes[i - 1]->next = nodes[i].get();
  }
  if (hr == S_OK) {
    GraphicRecord record;
    hr = record.Write(stream, kGeometryNodeListRecord, kGraphicRecordVersion, nodes.empty() ? nullptr : nodes[0].get(),
                      0);
  }
  // Clear runs on every node that was made, even after a failure, before the unique_ptrs delete
  // them.
  for (std::unique_ptr<GeometryNode>& node : nodes)
    if (node) node->Clear();
  return hr;
}

HRESULT WriteRenderCacheStorage(IStorage* parent, ULONG cacheNumber, const RenderCacheDescription& cache,
                                BOOL compressed) {
  if (parent == nullptr) return E_POINTER;
  char name[kCacheNameChars];
  FormatCacheStorageName(name, cacheNumber);
  // The storage is created with STGM_CREATE, so an existing storage with the same number is
  // replaced.
  const ComRef<IStorage> storage(CreateFreshStorage(parent, name));
  if (!storage) return STG_E_CANTSAVE;
  HRESULT hr = S_OK;
  if (cache.hasInfo)
    hr = WriteChildStream(storage.Get(), kCacheInfoStreamName, compressed,
                          [&](IStream* stream) { return WriteCacheInfoRecord(stream, cache.info); });
  // The first failure, including one on the Info stream, stops the remaining streams and skips the
  // commit.
  for (const GeometryStreamDescription& description : cache.streams) {
    if (FAILED(hr)) break;
    FormatGeometryStreamName(name, description.level, description.part);
    hr = WriteChildStream(storage.Get(), name, compressed,
                          [&](IStream* stream) { return WriteGeometryStream(stream, description); });
  }
  if (SUCCEEDED(hr)) hr = storage->Commit(STGC_DEFAULT);
  return hr;
}

HRESULT WriteUnifiedCacheImage(IStream* target, const std::vector<NumberedRenderCache>& caches) {
  if (target == nullptr) return E_POINTER;
  ICompressedStorage* image = nullptr;
  ComRef<IStorage> root;
  HRESULT hr = CreateCompressedStorage(&image, root.Out(), nullptr, 0);
  if (FAILED(hr)) return hr;
  // A missing root is reported as STG_E_CANTSAVE, but the image is still released below.
  if (!root) hr = STG_E_CANTSAVE;
  for (const NumberedRenderCache& cache : caches) {
    if (FAILED(hr)) break;
    // Storages inside the image are written plain, because WriteUnifiedCache compresses the whole
    // image once.
    hr = WriteRenderCacheStorage(root.Get(), cache.first, cache.second, FALSE);
  }
  // The image is saved without the storage laid over it.
  root.Reset();
  if (SUCCEEDED(hr)) hr = image->Save(target);
  ReleaseCompressedStorage(image);
  return hr;
}

HRESULT WriteUnifiedCache(IStorage* parent, const std::vector<NumberedRenderCache>& caches) {
  if (parent == nullptr) return E_POINTER;
  // TRUE wraps the target in a compressed stream, the form that Load opens with
  // CreateCompressedStream.
  return WriteChildStream(parent, kUnifiedCacheStreamName, TRUE,
                          [&](IStream* stream) { return WriteUnifiedCacheImage(stream, caches); });
}

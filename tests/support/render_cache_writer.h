// Test documents with render caches: the system's own render-cache writer
// (services/obrant/graphics/render_cache_writer.h) makes the streams, the
// compound-file builder lays them into a file, so a test of the loader does
// not rest on the storage engine's writer.
//
//   RenderCacheDescription cache;
//   cache.streams.push_back(vnf_test::FaceStream(0, 1, {vnf_test::QuadFace(7, {0, 0, 0})}));
//   vnf_test::OpenedDocument document =
//       vnf_test::OpenDocument(vnf_test::RenderCacheDocument().Cache(1, cache).Build());
//   RenderCache loaded;
//   loaded.Load(document.display.Get(), 1, 127, 48);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"

namespace vnf_test {

// The bytes an in-memory stream holds once write has run on it, through a
// compressed block stream when compressed is set. A failing write is a test
// failure.
std::vector<uint8_t> WrittenBytes(const std::function<HRESULT(IStream*)>& write, bool compressed);
// raw as a compressed block stream.
std::vector<uint8_t> CompressedBytes(const std::vector<uint8_t>& raw);

// An "Info" record with its header in any format tag, laid out field by field
// as the writers of each form did (tag 81: box, scale, auxiliary, A, B; tag
// 65: box, scale, auxiliary; any other: scale and auxiliary).
std::vector<uint8_t> InfoRecordBytes(ULONG formatTag, const CacheInfoDescription& info);

// A document with a "Display" storage.
class RenderCacheDocument {
 public:
  RenderCacheDocument();

  // "Display/Cache<number>" with compressed streams.
  RenderCacheDocument& Cache(ULONG number, const RenderCacheDescription& cache);
  // "Display/UnifiedCache" holding the caches.
  RenderCacheDocument& UnifiedCache(const std::vector<NumberedRenderCache>& caches);
  // Any stream below "Display" ("Cache1/Info"), compressed or as it is.
  RenderCacheDocument& DisplayStream(const std::string& path, const std::vector<uint8_t>& content,
                                     bool compress = true);
  // Any storage below "Display".
  RenderCacheDocument& DisplayStorage(const std::string& path);

  // For the rest of a document (BODYSTORE and the styles).
  CompoundFileBuilder& builder() { return builder_; }
  std::vector<uint8_t> Build() const { return builder_.Build(); }

 private:
  CompoundFileBuilder builder_;
};

// A built document opened as the readers open one: the root read-only,
// transacted and deny-none, "Display" share-exclusive for reading (NULL when
// the file has none).
struct OpenedDocument {
  ComRef<ILockBytes> bytes;
  ComRef<IStorage> root;
  ComRef<IStorage> display;
};
OpenedDocument OpenDocument(const std::vector<uint8_t>& bytes);

// A face of one strip of four vertices: a unit square in the z = origin.z
// plane at origin, normals (0, 0, 1), texture parameters from the corners,
// every edge flag edgeFlags (3: every perimeter edge visible).
FaceDescription QuadFace(ULONG faceId, const Vector3& origin, BYTE edgeFlags = 0);
// A geometry stream of these faces.
GeometryStreamDescription FaceStream(ULONG level, ULONG part, const std::vector<FaceDescription>& faces,
                                     GeometryStreamForm form = GeometryStreamForm::kNodeList);
// A cache with an Info of the box (0,0,0)-(1,1,1), version 257, LOD scale 1,
// and one node-list stream of one quad face for each level and part.
RenderCacheDescription FullCache();

}  // namespace vnf_test

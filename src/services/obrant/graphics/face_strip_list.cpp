#include "services/obrant/graphics/face_strip_list.h"

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/render_cache.h"

const GeometryNode* FaceStripList(const RenderCache& cache) {
  for (ULONG level = 0; level < kRenderCacheLevels; ++level) {
    const RenderCacheLevel* entry = cache.LevelOfDetail(level);
    if (entry != nullptr && entry->t1List != nullptr) return entry->t1List;
  }
  return nullptr;
}

ULONG CountGeometryNodes(const GeometryNode* head) {
  ULONG count = 0;
  for (const GeometryNode* node = head; node != nullptr; node = node->next) ++count;
  return count;
}

const GeometryBuffer* NodeBuffer(const GeometryNode& node) {
  // Only a node of kind 70 carries a buffer; any other record is not read as
  // one. A buffer without coordinates has no strips to find.
  if (node.kind != kGeometryBufferType) return nullptr;
  const GeometryBuffer* buffer = static_cast<const GeometryBuffer*>(node.data);
  return buffer != nullptr && buffer->coordinates != nullptr ? buffer : nullptr;
}

/*
 * Keeps a level's three geometry lists. BuildEdgeLists derives the edge-line list from the T1
 * list, ByteSize totals the T0 and T1 lists, and FreeLists gives all three back. Every list change
 * goes through ReplaceGeometryList, which frees the old list before it stores the new head.
 */
#include "services/obrant/graphics/render_cache_level.h"

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_size.h"
#include "services/obrant/graphics/geometry_type.h"
#include "services/obrant/graphics/render_cache_lock.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/saturating_size.h"

void ReplaceGeometryList(GeometryNode** list, GeometryNode* replacement) {
  // Replacing a list by itself returns early, so nodes that are still held are never freed.
  if (*list == replacement) return;
  FreeGeometryList(*list);
  *list = replacement;
}

int RenderCacheLevel::BuildEdgeLists(IMemAllocator* allocator) {
  CriticalSectionLock lock(&RenderCacheLock);
  // The old edge lines are freed first, so a rebuild never appends to stale nodes, and a level
  // with an empty T1 list ends with no edge lines.
  ReplaceGeometryList(&edgeLineList, nullptr);
  // The lines are gathered in a scratch of the module heap and copied once,
  // packed, into the cache's allocator.
  GeometryBuffer scratch(nullptr);
  GeometryNode* tail = nullptr;
  for (const GeometryNode* node = t1List; node != nullptr; node = node->next) {
    if (node->kind != kGeometryBufferType || node->data == nullptr) continue;
    const GeometryBuffer* source = static_cast<const GeometryBuffer*>(node->data);
    // The module heap raises when it runs out; the level then keeps the lines
    // built so far.
    const GeometryBuffer* lines =
        GuardOutOfMemory<const GeometryBuffer*>(nullptr, [&] { return source->EdgeLines(&scratch); });
    // A NULL result, whether from EdgeLines or from a shortage caught by the guard, just leaves
    // this T1 node without edge lines.
    if (lines == nullptr) continue;
    HRESULT hr = S_OK;
    // The packed copy is taken now, because the next T1 node's EdgeLines call reuses the same
    // scratch.
    GeometryBuffer* copy = AllocPackedCopy(lines, allocator, &hr);
    if (copy == nullptr) continue;
    GeometryNode* edgeNode = AllocGeometryNode(kGeometryBufferType, copy, nullptr, 0, 0, 0);
    if (edgeNode == nullptr) {
      FreeGeometryBuffer(copy);
      continue;
    }
    // Appending at the tail keeps the edge nodes in the order of their T1 nodes.
    if (tail != nullptr)
      tail->next = edgeNode;
    else
      edgeLineList = edgeNode;
    tail = edgeNode;
  }
  scratch.FreeArrays();
  return 0;
}

ULONG RenderCacheLevel::ByteSize(BOOL recompute) {
  if (recompute)
    byteSize = AddSaturated(AddSaturated(kRenderCacheLevelBytes, NodeListByteSize(t0List)), NodeListByteSize(t1List));
  return byteSize;
}

void RenderCacheLevel::FreeLists() {
  ReplaceGeometryList(&t1List, nullptr);
  ReplaceGeometryList(&edgeLineList, nullptr);
  ReplaceGeometryList(&t0List, nullptr);
}

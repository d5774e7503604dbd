// RenderCacheLevel: one level of detail of a render cache, with its three
// lists of geometry nodes. Levels live in the cache's growable array, which
// copies and zeroes them as bytes: a level has no constructor of its own, and
// its owner gives its lists back (FreeLists).
#pragma once

#include "services/obrant/divere3v/imem_allocator.h"
#include "services/obrant/graphics/geometry_node.h"

// What a level counts for its own lists in size totals (the 32-bit build).
constexpr ULONG kRenderCacheLevelBytes = 32;

struct RenderCacheLevel {
  ULONG byteSize;              // the last result of the level's size accounting; 0 until measured
  ULONG t1Flags;               // flag word of the T1 list
  ULONG t0Flags;               // flag word of the T0 list
  GeometryNode* t1List;        // face strips, from the stream of part 1
  GeometryNode* edgeLineList;  // built from the T1 list at load
  GeometryNode* t0List;        // from the stream of part 0

  // Rebuilds the edge-line list from the T1 list under the render-cache
  // lock: one node of kind 70 per T1 node whose buffer has visible edges, its
  // packed buffer in allocator (NULL: the module heap), so the two lists are
  // not parallel. A node or copy that cannot be had is left out. Returns 0.
  int BuildEdgeLists(IMemAllocator* allocator);

  // With recompute, byteSize := 32 for the level's own lists + the T0 and T1
  // lists with their nodes (NodeListByteSize); the edge lines, derived from
  // the T1 list, are not counted. Returns byteSize in either case.
  ULONG ByteSize(BOOL recompute);

  // Gives back the three lists with their buffers; the lists become NULL.
  void FreeLists();
};

// Replaces *list by list, giving back what was there with its buffers.
void ReplaceGeometryList(GeometryNode** list, GeometryNode* replacement);

// The face-strip list of a render cache, as the graphic handle counts it and
// its strip enumerator walks it: the T1 list of level of detail 0, or when
// that is empty of level 1, else of level 2.
#pragma once

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"

class RenderCache;

// NULL when no level has a T1 list.
const GeometryNode* FaceStripList(const RenderCache& cache);
// The nodes of a list; 0 for NULL.
ULONG CountGeometryNodes(const GeometryNode* head);
// The node's GeometryBuffer, NULL for a node that carries none or one
// without coordinates.
const GeometryBuffer* NodeBuffer(const GeometryNode& node);

// Size accounting of geometry: how many bytes a geometry record, a node and a
// node list occupy. The figures are the per-record sizes of the 32-bit build
// plus the sizes of the arrays; they are reported to callers (the memory
// total of a render cache) and drive no allocation. Every total saturates at
// 0xFFFFFFFF. Nothing is locked here except the composite item's lists.
#pragma once

#include "services/obrant/graphics/composite_item.h"
#include "services/obrant/graphics/geometry_item.h"
#include "services/obrant/graphics/geometry_loop_list.h"
#include "services/obrant/graphics/geometry_node.h"

// What a node counts for itself and for its box.
constexpr ULONG kGeometryNodeBytes = 44;
constexpr ULONG kGeometryNodeBoxBytes = 48;

// The bytes of a record of a GeometryType code; record NULL measures only a
// code of fixed size, any other code then gives 0.
ULONG GeometrySizeOf(int code, const void* record);
// 8 for the item's reference, plus the item's record for the members a 3-D
// (codes 3, 4, 12, 15, 16, 27) or a 2-D (103, 104, 112, 115, 116, 127) list
// holds by value.
ULONG ChildItemSize3D(const GeometryItem* item);
ULONG ChildItemSize2D(const GeometryItem* item);
// 12 per loop plus the child items of every loop.
ULONG LoopListSize3D(const GeometryLoopList* list);
ULONG LoopListSize2D(const GeometryLoopList* list);

// 544 + 128 per element + the entry list (60 + 132 per entry) + the group
// list (80 + per group 96 and its buffers with their headers). Each list is
// walked with its own cursor under its lock, up to the first NULL entry, so
// no other walk of these lists may run meanwhile.
ULONG CompositeItemSize(CompositeItem* item);

// The nodes of a list, each with its data and box (GeometryNode::ByteSize);
// 0 for an empty list.
ULONG NodeListByteSize(const GeometryNode* head);

// GeometryNode: one link of a singly linked geometry list. It carries one
// geometry record (in a render cache always a GeometryBuffer) with an
// optional bounding box, a face id and up to four style slots. List nodes
// live in the 48 element pool (AllocElement48).
#pragma once

#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/geometry_type.h"

constexpr int kGeometryNodeSlots = 4;

class GeometryNode {
 public:
  // Stores kind, data, id and word; slot 0 := slot0 and the others 0; box := a
  // heap copy (CHeapAlloc) of *box, NULL when box is NULL or the copy fails. The
  // link is the caller's.
  GeometryNode(ULONG kind, void* data, const Box3* box, ULONG id, ULONG word, ULONG slot0);

  // Slots 0-2, and slot 3 too when count > 3, from values (0 past count);
  // each mask bit follows its slot. Values past the fourth are ignored.
  void SetSlots(int count, const ULONG* values);
  // 0 when the slot mask shares no bit with mask. index 0-3 gives that slot;
  // a negative index the highest non-zero slot whose bit is in mask, or 0.
  ULONG GetSlot(int index, ULONG mask) const;

  // The bytes of the node's data by its kind, plus 44 for the node and 48
  // more for its box (see geometry_size.h).
  ULONG ByteSize() const;

  // kind and data := 0 and the box freed. The data is not freed.
  void Clear();
  // Every node after this one is cleared and given back to the node pool;
  // then this one is cleared and unlinked. The nodes' data are not freed.
  void FreeChain();

  ULONG kind;
  void* data;
  Box3* box;
  ULONG id;        // face id; 0 for edge lines and for buffers stored without a node
  ULONG word;      // 0 everywhere in this system
  ULONG reserved;  // 0
  ULONG slotMask;  // bit i set when slot i is non-zero
  ULONG slots[kGeometryNodeSlots];  // style ids; the face style is the highest non-zero slot
  GeometryNode* next;
};

// The pool helpers below and FreeChain use the element pool under the
// geometry lock, which they take.

// A pool node, NULL when the pool gives none.
GeometryNode* AllocGeometryNode(ULONG kind, void* data, const Box3* box, ULONG id, ULONG word, ULONG slot0);
// Clears a pool node and gives it back to the pool. NULL is ignored.
void FreeGeometryNode(GeometryNode* node);
// Gives back a whole list: the buffers of its kind-70 nodes (FreeGeometryBuffer)
// and every node. NULL is ignored.
void FreeGeometryList(GeometryNode* head);

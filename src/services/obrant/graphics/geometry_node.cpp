/*
 * Makes, edits and gives back GeometryNode links. Nodes are built in place in elements of the 48
 * element pool, and each box is a separate C-heap copy that Clear frees. Clear and FreeChain leave
 * the data alone, so FreeGeometryList frees the kind-70 buffers before it hands the nodes back.
 */
#include "services/obrant/graphics/geometry_node.h"

#include <new>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/divere3v/element_pool.h"
#include "services/obrant/graphics/geometry_buffer.h"

GeometryNode::GeometryNode(ULONG kindValue, void* dataValue, const Box3* boxValue, ULONG idValue, ULONG wordValue,
                           ULONG slot0)
    : kind(kindValue),
      data(dataValue),
      box(nullptr),
      id(idValue),
      word(wordValue),
      reserved(0),
      slotMask(slot0 != 0 ? 1 : 0),
      slots{slot0, 0, 0, 0},
      next(nullptr) {
  if (boxValue != nullptr) {
    box = static_cast<Box3*>(CHeapAlloc(sizeof(Box3)));
    if (box != nullptr) *box = *boxValue;
  }
}

void GeometryNode::SetSlots(int count, const ULONG* values) {
  // Example: count 2 with values {5, 0} gives slots 5, 0, 0, with bit 0 set and bits 1 and 2
  // clear; slot 3 keeps its value and its bit.
  const int n = count > 3 ? kGeometryNodeSlots : 3;
  for (int i = 0; i < n; ++i) {
    slots[i] = i < count ? values[i] : 0;
    if (slots[i] != 0)
      slotMask |= 1u << i;
    else
      slotMask &= ~(1u << i);
  }
}

ULONG GeometryNode::GetSlot(int index, ULONG mask) const {
  if ((slotMask & mask) == 0) return 0;
  if (index >= kGeometryNodeSlots) return 0;
  if (index >= 0) return slots[index];
  // Tests the bit in mask, not in slotMask, from slot 3 down: slots {7, 0, 9, 0} with mask 0xF
  // give 9.
  for (int i = kGeometryNodeSlots; i-- > 0;)
    if (slots[i] != 0 && (mask & (1u << i)) != 0) return slots[i];
  return 0;
}

void GeometryNode::Clear() {
  kind = 0;
  data = nullptr;
  CHeapFree(box);
  box = nullptr;
}

void GeometryNode::FreeChain() {
  while (next != nullptr) {
    GeometryNode* node = next;
    // The successor is unlinked before it is freed, so the walk never reads a node that is already
    // back in the pool.
    next = node->next;
    node->next = nullptr;
    node->Clear();
    FreeElement48(node);
  }
  Clear();
}

GeometryNode* AllocGeometryNode(ULONG kind, void* data, const Box3* box, ULONG id, ULONG word, ULONG slot0) {
  void* element = AllocElement48();
  if (element == nullptr) return nullptr;
  return new (element) GeometryNode(kind, data, box, id, word, slot0);
}

void FreeGeometryNode(GeometryNode* node) {
  if (node == nullptr) return;
  node->Clear();
  FreeElement48(node);
}

void FreeGeometryList(GeometryNode* head) {
  for (GeometryNode* node = head; node != nullptr; node = node->next) {
    if (node->kind == kGeometryBufferType) FreeGeometryBuffer(static_cast<GeometryBuffer*>(node->data));
    node->kind = 0;
    node->data = nullptr;
  }
  // FreeChain only clears head, so head is returned to the pool here.
  if (head == nullptr) return;
  head->FreeChain();
  FreeElement48(head);
}

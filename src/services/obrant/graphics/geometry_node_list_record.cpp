#include "services/obrant/graphics/geometry_node_list_record.h"

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"

HRESULT ReadGeometryNodeListRecord(IStream* stream, USHORT, void** object, IMemAllocator* allocator) {
  *object = nullptr;
  GeometryNode* head = nullptr;
  GeometryNode* tail = nullptr;
  HRESULT hr = S_OK;
  for (;;) {
    // A list has no count: the first node that does not read ends it, and
    // the nodes before it are the list. A stream cut inside a later node
    // thus keeps every whole node before the cut.
    GraphicRecord nested;
    ULONG delivered = 0;
    if (nested.ReadHeader(stream, &delivered) != S_OK) break;
    // Checked before the body, so that lists cannot nest; a record of
    // another type is damage, not an end.
    if (nested.type() != kGeometryNodeRecord) {
      hr = E_FAIL;
      break;
    }
    const HRESULT body = nested.ReadBody(stream, allocator);
    // Memory that ran out is no end of the list: the caller must learn that
    // the document was not read, not get a shorter list.
    if (body == E_OUTOFMEMORY) {
      hr = body;
      break;
    }
    if (body != S_OK) break;
    GeometryNode* record = static_cast<GeometryNode*>(nested.object());
    if (record == nullptr) {
      hr = E_FAIL;
      break;
    }
    GeometryNode* node = AllocGeometryNode(record->kind, record->data, nullptr, record->id, 0, 0);
    if (node == nullptr) {
      if (record->kind == kGeometryBufferType) FreeGeometryBuffer(static_cast<GeometryBuffer*>(record->data));
      hr = E_OUTOFMEMORY;
      break;
    }
    // The box moves to the list node; the record keeps neither box nor data,
    // so that its deletion keeps the buffer.
    node->box = record->box;
    record->box = nullptr;
    record->data = nullptr;
    record->kind = 0;
    node->SetSlots(4, record->slots);
    if (tail != nullptr)
      tail->next = node;
    else
      head = node;
    tail = node;
  }
  if (hr == S_OK && head == nullptr) hr = E_FAIL;
  if (hr != S_OK) {
    FreeGeometryList(head);
    return hr;
  }
  *object = head;
  return S_OK;
}

HRESULT WriteGeometryNodeListRecord(IStream* stream, const void* object) {
  for (const GeometryNode* node = static_cast<const GeometryNode*>(object); node != nullptr; node = node->next) {
    GraphicRecord nested;
    if (nested.Write(stream, kGeometryNodeRecord, kGraphicRecordVersion, const_cast<GeometryNode*>(node), 0) !=
        S_OK)
      break;
  }
  return WriteEndByte(stream);
}

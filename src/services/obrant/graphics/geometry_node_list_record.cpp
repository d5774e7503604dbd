#include "services/obrant/graphics/geometry_node_list_record.h"

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"

namespace {

// The list's end byte alone is what the header read of the next node meets at
// the end of the stream.
constexpr ULONG kLargestEndOfList = 1;

}  // namespace

HRESULT ReadGeometryNodeListRecord(IStream* stream, USHORT, void** object, IMemAllocator* allocator) {
  *object = nullptr;
  GeometryLockGuard lock;
  GeometryNode* head = nullptr;
  GeometryNode* tail = nullptr;
  HRESULT hr = S_OK;
  for (;;) {
    GraphicRecord nested;
    ULONG delivered = 0;
    hr = nested.ReadHeader(stream, &delivered);
    if (hr == E_FAIL && delivered <= kLargestEndOfList) {
      hr = S_OK;
      break;
    }
    if (hr != S_OK) break;
    // Checked before the body, so that lists cannot nest.
    if (nested.type() != kGeometryNodeRecord) {
      hr = E_FAIL;
      break;
    }
    hr = nested.ReadBody(stream, allocator);
    if (hr != S_OK) break;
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

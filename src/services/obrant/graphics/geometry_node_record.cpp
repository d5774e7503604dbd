#include "services/obrant/graphics/geometry_node_record.h"

#include <cmath>
#include <memory>
#include <new>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"

namespace {

// kind, id, the box and the end byte, with the size word itself.
constexpr ULONG kNodeRecordFixedBytes = 57;
constexpr int kStoredSlots = 3;
constexpr double kNoBoxTolerance = 1e-10;

bool IsZeroBox(const Box3& box) {
  const double values[] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  for (double v : values)
    if (std::fabs(v) > kNoBoxTolerance) return false;
  return true;
}

// A node being read: on failure its buffer goes back too.
struct NodeUnderConstruction {
  void operator()(GeometryNode* node) const {
    if (node->kind == kGeometryBufferType) FreeGeometryBuffer(static_cast<GeometryBuffer*>(node->data));
    DestroyGeometryNodeRecord(node);
  }
};

}  // namespace

HRESULT ReadGeometryNodeRecord(IStream* stream, USHORT, void** object, IMemAllocator* allocator) {
  *object = nullptr;
  std::unique_ptr<GeometryNode, NodeUnderConstruction> node(new (std::nothrow)
                                                                GeometryNode(0, nullptr, nullptr, 0, 0, 0));
  if (node == nullptr) return E_OUTOFMEMORY;
  ULONG size = 0, kind = 0;
  HRESULT hr = ReadU32(stream, &size);
  if (hr == S_OK) hr = ReadU32(stream, &kind);
  if (hr == S_OK) hr = ReadU32(stream, &node->id);
  if (hr != S_OK) return hr;
  // A size below the fixed part cannot say where the box begins.
  if (size < kNodeRecordFixedBytes) return E_FAIL;
  // No writer stores more than three slot words, so a larger size is damage:
  // the box is read right after the third word rather than wherever the size
  // points, which would let one word send the read far past the stream.
  const ULONG slotWords = (size - kNodeRecordFixedBytes) / 4;
  for (ULONG i = 0; i < slotWords && i < kStoredSlots; ++i) {
    hr = ReadU32(stream, &node->slots[i]);
    if (hr != S_OK) return hr;
    if (node->slots[i] != 0) node->slotMask |= 1u << i;
  }
  Box3 box;
  hr = ReadBox3(stream, &box);
  if (hr != S_OK) return hr;
  if (!IsZeroBox(box)) {
    node->box = static_cast<Box3*>(CHeapAlloc(sizeof(Box3)));
    if (node->box == nullptr) return E_OUTOFMEMORY;
    *node->box = box;
  }
  if (kind == kGeometryBufferType) {
    GraphicRecord nested;
    ULONG delivered = 0;
    hr = nested.ReadHeader(stream, &delivered);
    if (hr != S_OK) return hr;
    // Checked before the body: a node holds a buffer, never a list or a node.
    if (nested.type() != kGeometryBufferRecord) return E_FAIL;
    hr = nested.ReadBody(stream, allocator);
    if (hr != S_OK) return hr;
    node->data = nested.object();
  }
  node->kind = kind;
  hr = ReadEndByte(stream);
  if (hr != S_OK) return hr;
  *object = node.release();
  return S_OK;
}

HRESULT WriteGeometryNodeRecord(IStream* stream, const void* object) {
  if (object == nullptr) return E_POINTER;
  const GeometryNode& node = *static_cast<const GeometryNode*>(object);
  int slotWords = 0;
  for (int i = 0; i < kStoredSlots; ++i)
    if (node.slots[i] != 0) slotWords = i + 1;
  // Only the end byte's result counts, as for every body writer.
  WriteU32(stream, kNodeRecordFixedBytes + 4 * ULONG(slotWords));
  WriteU32(stream, node.kind);
  WriteU32(stream, node.id);
  for (int i = 0; i < slotWords; ++i) WriteU32(stream, node.slots[i]);
  WriteBox3(stream, node.box != nullptr ? *node.box : Box3());
  if (node.kind == kGeometryBufferType) {
    GraphicRecord nested;
    nested.Write(stream, kGeometryBufferRecord, kGraphicRecordVersion, node.data, 0);
  }
  return WriteEndByte(stream);
}

void DestroyGeometryNodeRecord(void* object) {
  GeometryNode* node = static_cast<GeometryNode*>(object);
  CHeapFree(node->box);
  node->box = nullptr;
  delete node;
}

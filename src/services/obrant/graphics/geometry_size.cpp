/*
 * Measures geometry in bytes by reading records through their type codes. FixedSize settles the
 * codes whose size never depends on the record. GeometrySizeOf handles the rest by casting the
 * record to its layout and adding the array lengths, and it recurses through child items, loop
 * lists and typed references; there the 3-D or 2-D member rule decides whether a member's record
 * is counted or only its reference. ByteSize picks the buffer, composite or code path for a node's
 * data, and CompositeItemSize walks the composite's locked lists. Every sum and product goes
 * through the saturating helpers, so a huge count pins the total at the maximum instead of
 * wrapping.
 */
#include "services/obrant/graphics/geometry_size.h"

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_records.h"
#include "services/obrant/graphics/geometry_type.h"
#include "services/obrant/graphics/nurbs_curve_record.h"
#include "services/obrant/graphics/nurbs_surface_record.h"
#include "services/obrant/graphics/strip_record.h"
#include "services/obrant/saturating_size.h"

namespace {

// The codes that only the size accounting knows, beside those of GeometryType.
enum SizedCode : int {
  kCode3 = 3,
  kCode14 = 14,
  kCode15 = 15,
  kCode16 = 16,
  kCode23 = 23,
  kCode29 = 29,
  kCode30 = 30,
  kCode31 = 31,
  kCode32 = 32,
  kCode33 = 33,
  kCode103 = 103,
  kCode115 = 115,
  kCode116 = 116,
};

// The fixed parts of the records, in the 32-bit build.
constexpr ULONG kListHeaderBytes = 12;    // codes 4, 104, 12, 112: pointer, count and the code's word
constexpr ULONG kLoopBytes = 12;          // one loop of a loop list
constexpr ULONG kItemReferenceBytes = 8;  // one GeometryItem, and any code not listed
constexpr ULONG kCurveBytes = 48;
constexpr ULONG kSurfaceBytes = 112;
constexpr ULONG kStripBytes = 28;
constexpr ULONG kStripVertexBytes = 24;
constexpr ULONG kStripReservedBytes = 16;
constexpr ULONG kDoubleBytes = 8;

// A curve's or surface's poles: homogeneous coordinates take one more double.
ULONG PoleBytes(ULONG poles, ULONG dimension, bool rational) {
  // Example: 5 poles in 3 dimensions take 5 x 24 = 120 bytes, or 5 x 32 = 160 when rational.
  return MulSaturated(poles, kDoubleBytes * (dimension + (rational ? 1 : 0)));
}

ULONG PointArraySize(const void* record, ULONG pointBytes) {
  const GeometryPointArray* array = static_cast<const GeometryPointArray*>(record);
  // Example: a 3-D array of 10 points gives 12 + 10 x 24 = 252.
  return AddSaturated(kListHeaderBytes, MulSaturated(array->count, pointBytes));
}

ULONG ItemListSize(const void* record, ULONG (*childSize)(const GeometryItem*)) {
  const GeometryItemList* list = static_cast<const GeometryItemList*>(record);
  ULONG total = kListHeaderBytes;
  // childSize decides for each member whether its record is added to the 8-byte reference.
  for (uint32_t i = 0; i < list->count; ++i) total = AddSaturated(total, childSize(&list->items[i]));
  return total;
}

ULONG LoopListSize(const GeometryLoopList* list, ULONG (*childSize)(const GeometryItem*)) {
  // Example: two loops of 3 and 1 items, none held by value, give 2 x 12 + 4 x 8 = 56.
  ULONG total = MulSaturated(list->count, kLoopBytes);
  for (uint32_t i = 0; i < list->count; ++i) {
    const GeometryLoop& loop = list->loops[i];
    for (uint32_t j = 0; j < loop.count; ++j) total = AddSaturated(total, childSize(&loop.items[j]));
  }
  return total;
}

ULONG LoopBoundedSize(ULONG fixedBytes, const void* record) {
  // The loop list leads the record, so the cast reaches it at the record's start; its members are
  // always measured by the 3-D rule.
  return AddSaturated(fixedBytes, LoopListSize3D(&static_cast<const LoopBoundedRecord*>(record)->loops));
}

ULONG ChildRecordSize(ULONG fixedBytes, const void* record, int children) {
  const ChildItemRecord* parent = static_cast<const ChildItemRecord*>(record);
  ULONG total = fixedBytes;
  // The calls pass 1 or 2, matching the items that lead codes 31, 32 and 33; each child is
  // measured by the 3-D rule.
  for (int i = 0; i < children; ++i) total = AddSaturated(total, ChildItemSize3D(&parent->items[i]));
  return total;
}

ULONG CurveSize(const void* record, ULONG dimension) {
  const NurbsCurveRecord* curve = static_cast<const NurbsCurveRecord*>(record);
  // A curve counts as rational when it has weights. Example: a non-rational 3-D curve with 4 poles
  // and 8 knots gives 48 + 96 + 64 = 208.
  const ULONG poles = PoleBytes(curve->poleCount, dimension, curve->weights != nullptr);
  return AddSaturated(AddSaturated(kCurveBytes, poles), MulSaturated(curve->knotCount, kDoubleBytes));
}

ULONG SurfaceSize(const void* record) {
  const NurbsSurfaceRecord* surface = static_cast<const NurbsSurfaceRecord*>(record);
  ULONG total = kSurfaceBytes;
  // The pole grid is uPoleCount x vPoleCount points of three coordinates; for example, 4 x 3
  // non-rational poles add 12 x 24 = 288. Both knot vectors share one term of 8 bytes per knot,
  // and then both trimming loop lists are added.
  total = AddSaturated(
      total, PoleBytes(MulSaturated(surface->uPoleCount, surface->vPoleCount), 3, surface->weights != nullptr));
  total = AddSaturated(total, MulSaturated(AddSaturated(surface->uKnotCount, surface->vKnotCount), kDoubleBytes));
  total = AddSaturated(total, LoopListSize2D(&surface->loops2D));
  return AddSaturated(total, LoopListSize3D(&surface->loops3D));
}

ULONG StripSize(const void* record) {
  const StripRecord* strip = static_cast<const StripRecord*>(record);
  // Example: 10 vertices and reserved 2 give 28 + 240 + 32 = 300.
  return AddSaturated(AddSaturated(kStripBytes, MulSaturated(strip->vertexCount, kStripVertexBytes)),
                      MulSaturated(strip->reserved, kStripReservedBytes));
}

// The sizes of the codes that never look at their record; -1 for the others.
LONGLONG FixedSize(int code) {
  // LONGLONG lets -1 stand apart from every size. Codes not named here count as one 8-byte
  // reference, and codes 105 and 145 count as nothing.
  switch (code) {
    case kCode3:
    case kCode116:
      return 64;
    case kCode15:
      return 80;
    case kCode16:
      return 96;
    case kGeometryPoint3:
      return 24;
    case kGeometryPoint2:
      return 16;
    case kCode103:
    case kCode115:
      return 48;
    case kGeometryEmpty105:
    case kGeometryEmpty145:
      return 0;
    case kGeometryPointArray3:
    case kGeometryPointArray2:
    case kGeometryItemList3:
    case kGeometryItemList2:
    case kCode14:
    case kCode23:
    case kGeometryNurbsSurface:
    case kGeometryLoopList3:
    case kGeometryLoopList2:
    case kGeometryNurbsCurve3:
    case kGeometryNurbsCurve2:
    case kCode29:
    case kCode30:
    case kCode31:
    case kCode32:
    case kCode33:
    case kGeometryStrip:
    case kGeometryTypedReference:
      return -1;
    default:
      return kItemReferenceBytes;
  }
}

// Whether a list of the given dimension holds a member of this code by value.
bool IsValueMember3D(int code) {
  // A member code outside these, such as a point (40), counts only its 8-byte reference in a 3-D
  // list.
  return code == kCode3 || code == kGeometryPointArray3 || code == kGeometryItemList3 || code == kCode15 ||
         code == kCode16 || code == kGeometryNurbsCurve3;
}

bool IsValueMember2D(int code) {
  return code == kCode103 || code == kGeometryPointArray2 || code == kGeometryItemList2 || code == kCode115 ||
         code == kCode116 || code == kGeometryNurbsCurve2;
}

ULONG BufferSizeWithHeader(const GeometryBuffer* buffer) {
  return buffer->ArraySizes(TRUE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A member of a list counts its reference, and its record too when the list
// holds members of that code by value.
ULONG ChildItemSize(const GeometryItem* item, bool (*heldByValue)(int code)) {
  // Example: a member of code 27 in a 3-D list counts 8 plus its curve's size; a member of code 40
  // counts 8.
  if (!heldByValue(item->type)) return kItemReferenceBytes;
  return AddSaturated(kItemReferenceBytes, GeometrySizeOf(item->type, item->record));
}

}  // namespace

ULONG GeometrySizeOf(int code, const void* record) {
  const LONGLONG fixed = FixedSize(code);
  if (fixed >= 0) return ULONG(fixed);
  if (record == nullptr) return 0;
  switch (code) {
    case kGeometryPointArray3:
      return PointArraySize(record, 3 * kDoubleBytes);
    case kGeometryPointArray2:
      return PointArraySize(record, 2 * kDoubleBytes);
    case kGeometryItemList3:
      return ItemListSize(record, ChildItemSize3D);
    case kGeometryItemList2:
      return ItemListSize(record, ChildItemSize2D);
    case kCode14:
      return LoopBoundedSize(120, record);
    case kCode23:
      return LoopBoundedSize(152, record);
    case kCode29:
      return LoopBoundedSize(136, record);
    case kCode30:
      return LoopBoundedSize(144, record);
    case kGeometryNurbsSurface:
      return SurfaceSize(record);
    case kGeometryLoopList3:
      return LoopListSize3D(static_cast<const GeometryLoopList*>(record));
    case kGeometryLoopList2:
      return LoopListSize2D(static_cast<const GeometryLoopList*>(record));
    case kGeometryNurbsCurve3:
      return CurveSize(record, 3);
    case kGeometryNurbsCurve2:
      return CurveSize(record, 2);
    case kCode31:
      return ChildRecordSize(32, record, 1);
    case kCode32:
      return ChildRecordSize(64, record, 1);
    case kCode33:
      return ChildRecordSize(16, record, 2);
    case kGeometryStrip:
      return StripSize(record);
    // Only code 72 reaches here, because every other code that FixedSize sends on has its own
    // case. A typed reference always counts its target's record, whatever the dimension.
    default: {  // kGeometryTypedReference
      const GeometryItem* item = static_cast<const GeometryItem*>(record);
      return AddSaturated(kItemReferenceBytes, GeometrySizeOf(item->type, item->record));
    }
  }
}

ULONG ChildItemSize3D(const GeometryItem* item) { return ChildItemSize(item, IsValueMember3D); }

ULONG ChildItemSize2D(const GeometryItem* item) { return ChildItemSize(item, IsValueMember2D); }

ULONG LoopListSize3D(const GeometryLoopList* list) { return LoopListSize(list, ChildItemSize3D); }

ULONG LoopListSize2D(const GeometryLoopList* list) { return LoopListSize(list, ChildItemSize2D); }

namespace {

// Walks a list from its head, up to the first NULL entry, adding each entry's
// size to total.
template <typename EntrySize>
ULONG WalkListSize(LockedPtrList* list, ULONG total, EntrySize entrySize) {
  // The list's lock is held from Rewind to the NULL that ends the walk, because Rewind and GetNext
  // move a cursor kept in the list itself.
  CriticalSectionLock guard(list->lock());
  list->Rewind();
  for (void* data = list->GetNext(); data != nullptr; data = list->GetNext())
    total = AddSaturated(total, entrySize(data));
  return total;
}

ULONG GroupSize(void* group) {
  // Each group is itself a locked list of buffers, so its lock is taken while the item's group
  // list is still locked.
  return WalkListSize(static_cast<LockedPtrList*>(group), kCompositeGroupBytes,
                      [](void* buffer) { return BufferSizeWithHeader(static_cast<const GeometryBuffer*>(buffer)); });
}

}  // namespace

ULONG CompositeItemSize(CompositeItem* item) {
  ULONG total = AddSaturated(kCompositeItemBytes, MulSaturated(item->elementCount, kCompositeElementBytes));
  // Each entry counts a fixed amount; the entries themselves are never read.
  total = AddSaturated(
      total, WalkListSize(&item->entries, kCompositeEntryListBytes, [](void*) { return kCompositeEntryBytes; }));
  return AddSaturated(total, WalkListSize(&item->groups, kCompositeGroupListBytes, GroupSize));
}

ULONG GeometryNode::ByteSize() const {
  // Buffer and composite kinds have their own measures; every other kind is treated as a
  // GeometryType code.
  ULONG dataBytes = 0;
  // A node read from a document carries data for kind 70 only; a node without
  // data counts no data bytes.
  if (data != nullptr) {
    if (kind == kGeometryBufferType)
      dataBytes = BufferSizeWithHeader(static_cast<const GeometryBuffer*>(data));
    else if (kind == kGeometryComposite)
      dataBytes = CompositeItemSize(static_cast<CompositeItem*>(data));
    else
      dataBytes = GeometrySizeOf(int(kind), data);
  }
  const ULONG total = AddSaturated(dataBytes, kGeometryNodeBytes);
  // Example: a node without data but with a box counts 44 + 48 = 92.
  return box != nullptr ? AddSaturated(total, kGeometryNodeBoxBytes) : total;
}

ULONG NodeListByteSize(const GeometryNode* head) {
  ULONG total = 0;
  for (const GeometryNode* node = head; node != nullptr; node = node->next)
    total = AddSaturated(total, node->ByteSize());
  return total;
}

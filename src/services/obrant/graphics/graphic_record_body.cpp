/*
 * Holds each record type's body functions in a table indexed by the type word;
 * RegisterGraphicRecordBody fills types 5 to 7, and a slot without a read function counts as
 * absent.
 */
#include "services/obrant/graphics/graphic_record_body.h"

#include "services/obrant/graphics/geometry_buffer_record.h"
#include "services/obrant/graphics/geometry_node_list_record.h"
#include "services/obrant/graphics/geometry_node_record.h"
#include "services/obrant/graphics/graphic_record_type.h"

namespace {

constexpr USHORT kLastRecordType = kStyleEntryRecord;

// Types 2 and 4 have no destroy function, so a holder that reads them never owns the object.
GraphicRecordBody Bodies[kLastRecordType + 1] = {
    {},
    {},
    {ReadGeometryBufferRecord, WriteGeometryBufferRecord, nullptr},
    {ReadGeometryNodeRecord, WriteGeometryNodeRecord, DestroyGeometryNodeRecord},
    {ReadGeometryNodeListRecord, WriteGeometryNodeListRecord, nullptr},
    {},
    {},
    {},
};

}  // namespace

BOOL RegisterGraphicRecordBody(USHORT type, const GraphicRecordBody& body) {
  if (type < kRenderCacheRecord || type > kLastRecordType) return FALSE;
  if (body.read == nullptr || body.write == nullptr) return FALSE;
  Bodies[type] = body;
  return TRUE;
}

const GraphicRecordBody* FindGraphicRecordBody(USHORT type) {
  if (type > kLastRecordType || Bodies[type].read == nullptr) return nullptr;
  return &Bodies[type];
}

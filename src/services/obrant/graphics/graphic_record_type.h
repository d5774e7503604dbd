// GraphicRecordType: the type word of a graphic record header.
#pragma once

#include "platform/win_types.h"

enum GraphicRecordType : USHORT {
  kBlobRecord = 1,               // u32 size, then the bytes; no end byte
  kGeometryBufferRecord = 2,     // one GeometryBuffer
  kGeometryNodeRecord = 3,       // one GeometryNode without its link
  kGeometryNodeListRecord = 4,   // node records to the end of the stream
  kRenderCacheRecord = 5,        // the "Info" of a render cache
  kViewAnimationRecord = 6,      // a key-framed camera path
  kStyleEntryRecord = 7,         // one style of a style library
};

// The version of every record this system writes, nested ones included.
constexpr USHORT kGraphicRecordVersion = 257;

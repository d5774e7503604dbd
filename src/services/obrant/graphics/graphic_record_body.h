// The body functions of the record types that carry objects (2 to 7). Types
// 2 to 4 are built in; the units that own the objects of types 5 to 7 (render
// caches, view animations, style entries) register theirs at start-up. A type
// without body functions reads and writes as an unknown one: header only.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

struct GraphicRecordBody {
  // Reads one body. On failure *object is NULL and nothing read is kept.
  // allocator receives packed geometry arrays (NULL: the module heap).
  HRESULT (*read)(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
  // Writes one body; the result is that of its end byte.
  HRESULT (*write)(IStream* stream, const void* object);
  // Destroys an object that a record holder owns after reading it; NULL for
  // the types whose objects go to the caller.
  void (*destroy)(void* object);
};

// FALSE for a type outside 5-7 or a body without read and write functions.
// Start-up only: the table is not locked.
BOOL RegisterGraphicRecordBody(USHORT type, const GraphicRecordBody& body);
// NULL for a type without body functions (types 1, 8 and above among them).
const GraphicRecordBody* FindGraphicRecordBody(USHORT type);

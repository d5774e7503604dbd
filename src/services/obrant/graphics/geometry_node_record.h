// The body of graphic record type 3, one GeometryNode without its link:
// u32 size (57 + 4 x the slot words; a nested record is not counted), u32
// kind, u32 id, the slot words, the box as six doubles (zeros for none),
// for kind 70 a complete buffer record with its header, and the end byte.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

// Delivers a free-standing node (operator new, no link) that the record
// holder owns; its buffer is the caller's. A size word below 57 fails the
// record; slot words past the third are skipped. A nested record must be a
// buffer record: any other type fails the record before its body is read.
HRESULT ReadGeometryNodeRecord(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
// object is a GeometryNode; E_POINTER for NULL. Slots 0-2 are stored up to
// the highest non-zero one; slot 3 never is.
HRESULT WriteGeometryNodeRecord(IStream* stream, const void* object);
// The holder's clean-up of a free-standing node: its box is freed and the
// node deleted; its data is not touched.
void DestroyGeometryNodeRecord(void* object);

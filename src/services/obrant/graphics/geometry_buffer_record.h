// The body of graphic record type 2, one GeometryBuffer: u32 size (the bytes
// of the arrays + 13), u32 vertex count, u32 strip count, u32 flags, then
// coordinates, normals, auxiliary array, texture coordinates, colours and
// edge flags, each present with exactly its size from the flags and counts,
// and the end byte. The float coordinates are never stored.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

// Reads the arrays into "GDATA" under the geometry lock and delivers a pool
// buffer holding their packed copy in allocator, flagged 0x80000000 and
// owned. A record whose arrays pass the cap, that ends early, or whose copy
// cannot be allocated fails and delivers nothing.
HRESULT ReadGeometryBufferRecord(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
// object is a GeometryBuffer; E_POINTER for NULL. An array that the flags
// call for but the buffer lacks is written as zeros.
HRESULT WriteGeometryBufferRecord(IStream* stream, const void* object);

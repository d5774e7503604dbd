// The stream primitives of the graphic record stream: the records' compound
// fields, end byte, presence word and arrays, over the services' stream
// helpers (stream_io.h), through which every field is read and written.
#pragma once

#include "platform/com.h"
#include "services/obrant/stream_io.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/color_rgba.h"
#include "services/obrant/graphics/vector3.h"

// The byte that closes every record body but a blob's. Readers do not check
// its value: only that it is there.
constexpr BYTE kRecordEndByte = 0xED;

// The largest array, or blob, that a record may ask for. A count from a
// document that asks for more fails the record before anything is allocated.
constexpr ULONGLONG kMaxRecordArrayBytes = 256ull << 20;

// Red, green, blue, alpha: four 4-byte reads.
HRESULT ReadColorRGBA(IStream* stream, ColorRGBA* value);
// Three 8-byte reads.
HRESULT ReadVector3(IStream* stream, Vector3* value);
// The minimum corner, then the maximum corner.
HRESULT ReadBox3(IStream* stream, Box3* value);
HRESULT ReadEndByte(IStream* stream);
// A u32 that says whether an item follows: 0 or 1; any other value E_FAIL.
HRESULT ReadPresenceWord(IStream* stream, ULONG* present);
// Reads and drops count bytes.
HRESULT SkipBytes(IStream* stream, ULONGLONG count);
// Reads size bytes into a buffer from CHeapAlloc that grows as the bytes arrive,
// so that a size that a document only announces costs no memory; *data
// (NULL for size 0) goes to the caller, who frees it. On failure nothing is
// kept: *data is NULL and the result is the read's failure or E_OUTOFMEMORY.
HRESULT ReadAllocated(IStream* stream, ULONG size, BYTE** data);

HRESULT WriteColorRGBA(IStream* stream, const ColorRGBA& value);
HRESULT WriteVector3(IStream* stream, const Vector3& value);
HRESULT WriteBox3(IStream* stream, const Box3& value);
HRESULT WriteEndByte(IStream* stream);
HRESULT WriteZeros(IStream* stream, ULONGLONG count);

// The stream primitives of the graphic record stream: little-endian values
// read and written one field at a time. Every read goes through ReadExact,
// which fails a read that delivers fewer bytes than asked: a compressed
// stream cannot tell in advance how much it holds, so the delivered count is
// the only check there is.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/color_rgba.h"
#include "services/obrant/graphics/vector3.h"

// The byte that closes every record body but a blob's. Readers do not check
// its value: only that it is there.
constexpr BYTE kRecordEndByte = 0xED;

// The largest array, or blob, that a record may ask for. A count from a
// document that asks for more fails the record before anything is allocated.
constexpr ULONGLONG kMaxRecordArrayBytes = 256ull << 20;

// Reads exactly size bytes, asking again while the stream delivers parts. A
// failing read gives its HRESULT; a stream that ends first gives E_FAIL.
HRESULT ReadExact(IStream* stream, void* data, ULONG size);
HRESULT ReadU8(IStream* stream, BYTE* value);
HRESULT ReadU16(IStream* stream, USHORT* value);
HRESULT ReadU32(IStream* stream, ULONG* value);
HRESULT ReadF32(IStream* stream, float* value);
HRESULT ReadF64(IStream* stream, double* value);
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
// Reads size bytes into a buffer from malloc that grows as the bytes arrive,
// so that a size that a document only announces costs no memory; *data
// (NULL for size 0) goes to the caller, who frees it. On failure nothing is
// kept: *data is NULL and the result is the read's failure or E_OUTOFMEMORY.
HRESULT ReadAllocated(IStream* stream, ULONG size, BYTE** data);

// A write that takes fewer bytes than given fails with E_FAIL.
HRESULT WriteExact(IStream* stream, const void* data, ULONG size);
HRESULT WriteU16(IStream* stream, USHORT value);
HRESULT WriteU32(IStream* stream, ULONG value);
HRESULT WriteF32(IStream* stream, float value);
HRESULT WriteF64(IStream* stream, double value);
HRESULT WriteColorRGBA(IStream* stream, const ColorRGBA& value);
HRESULT WriteVector3(IStream* stream, const Vector3& value);
HRESULT WriteBox3(IStream* stream, const Box3& value);
HRESULT WriteEndByte(IStream* stream);
HRESULT WriteZeros(IStream* stream, ULONGLONG count);

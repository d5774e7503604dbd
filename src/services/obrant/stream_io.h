// The services' stream helpers: whole reads and writes, and little-endian
// values read and written one field at a time through the port's codec.
// Every read asks again while the stream delivers parts and fails a read that
// delivers fewer bytes than asked: a compressed stream cannot tell in advance
// how much it holds, so the delivered count is the only check there is.
#pragma once

#include "platform/com.h"

// Reads exactly size bytes. A failing read gives its HRESULT; a stream that
// ends first gives E_FAIL.
HRESULT ReadExact(IStream* stream, void* data, ULONG size);
HRESULT ReadU8(IStream* stream, BYTE* value);
HRESULT ReadU16(IStream* stream, USHORT* value);
HRESULT ReadU32(IStream* stream, ULONG* value);
HRESULT ReadF32(IStream* stream, float* value);
HRESULT ReadF64(IStream* stream, double* value);

// Writes all size bytes or fails: a failing write gives its HRESULT, a write
// that takes fewer bytes E_FAIL, as the record writers have always said.
HRESULT WriteExact(IStream* stream, const void* data, ULONG size);
HRESULT WriteU16(IStream* stream, USHORT value);
HRESULT WriteU32(IStream* stream, ULONG value);
HRESULT WriteF32(IStream* stream, float value);
HRESULT WriteF64(IStream* stream, double value);

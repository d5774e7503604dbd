/*
 * Reads and writes whole byte ranges and fixed-width little-endian fields on a stream. ReadExact
 * loops over partial reads, while WriteExact demands the full count from one call. The field
 * helpers encode or decode through a stack buffer of the field's width that wraps around those
 * two.
 */
#include "services/obrant/stream_io.h"

#include "platform/byte_codec.h"

namespace {

// Reads sizeof(T) bytes and decodes them with read.
template <class T, class Decode>
HRESULT ReadField(IStream* stream, T* value, Decode decode) {
  // The bytes are decoded only once every byte has arrived, so a short read leaves *value
  // untouched.
  BYTE bytes[sizeof(T)];
  HRESULT hr = ReadExact(stream, bytes, sizeof bytes);
  if (hr == S_OK) hr = decode(ByteReader(bytes, sizeof bytes), value);
  return hr;
}

template <size_t N, class Encode>
HRESULT WriteField(IStream* stream, Encode encode) {
  // N is the encoded width (2, 4 or 8); encode fills it whole before a single WriteExact.
  BYTE bytes[N];
  ByteWriter out(bytes, sizeof bytes);
  encode(out);
  return WriteExact(stream, bytes, sizeof bytes);
}

}  // namespace

HRESULT ReadExact(IStream* stream, void* data, ULONG size) {
  BYTE* next = static_cast<BYTE*>(data);
  // Example: when 8 bytes are asked for, a stream that delivers 3 then 5 gives S_OK; one that
  // delivers 3 then 0 gives E_FAIL.
  while (size != 0) {
    ULONG delivered = 0;
    HRESULT hr = stream->Read(next, size, &delivered);
    if (FAILED(hr)) return hr;
    // A success with no bytes means the stream ended, and a count above what was asked would wrap
    // the unsigned size, so both fail.
    if (delivered == 0 || delivered > size) return E_FAIL;
    next += delivered;
    size -= delivered;
  }
  return S_OK;
}

// One byte needs no decoding, so it is read straight into value.
HRESULT ReadU8(IStream* stream, BYTE* value) { return ReadExact(stream, value, 1); }

HRESULT ReadU16(IStream* stream, USHORT* value) {
  return ReadField(stream, value, [](ByteReader in, USHORT* v) { return in.ReadU16(v); });
}

HRESULT ReadU32(IStream* stream, ULONG* value) {
  return ReadField(stream, value, [](ByteReader in, ULONG* v) { return in.ReadU32(v); });
}

HRESULT ReadF32(IStream* stream, float* value) {
  return ReadField(stream, value, [](ByteReader in, float* v) { return in.ReadF32(v); });
}

HRESULT ReadF64(IStream* stream, double* value) {
  return ReadField(stream, value, [](ByteReader in, double* v) { return in.ReadF64(v); });
}

HRESULT WriteExact(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  // A single Write with no retry: a partial write fails, unlike a partial read.
  HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : E_FAIL;
}

HRESULT WriteU16(IStream* stream, USHORT value) {
  return WriteField<2>(stream, [&](ByteWriter& out) { out.PutU16(value); });
}

HRESULT WriteU32(IStream* stream, ULONG value) {
  return WriteField<4>(stream, [&](ByteWriter& out) { out.PutU32(value); });
}

HRESULT WriteF32(IStream* stream, float value) {
  return WriteField<4>(stream, [&](ByteWriter& out) { out.PutF32(value); });
}

HRESULT WriteF64(IStream* stream, double value) {
  return WriteField<8>(stream, [&](ByteWriter& out) { out.PutF64(value); });
}

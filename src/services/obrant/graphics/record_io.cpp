#include "services/obrant/graphics/record_io.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG kSkipChunkBytes = 4096;
// The first buffer of ReadAllocated; it doubles from there.
constexpr ULONG kFirstAllocatedBytes = 64 * 1024;

ULONGLONG DecodeLittleEndian(const BYTE* bytes, int count) {
  ULONGLONG value = 0;
  for (int i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

void EncodeLittleEndian(ULONGLONG value, BYTE* bytes, int count) {
  for (int i = 0; i < count; ++i, value >>= 8) bytes[i] = BYTE(value);
}

}  // namespace

HRESULT ReadExact(IStream* stream, void* data, ULONG size) {
  BYTE* next = static_cast<BYTE*>(data);
  while (size != 0) {
    ULONG delivered = 0;
    HRESULT hr = stream->Read(next, size, &delivered);
    if (FAILED(hr)) return hr;
    if (delivered == 0 || delivered > size) return E_FAIL;
    next += delivered;
    size -= delivered;
  }
  return S_OK;
}

HRESULT ReadU8(IStream* stream, BYTE* value) { return ReadExact(stream, value, 1); }

HRESULT ReadU16(IStream* stream, USHORT* value) {
  BYTE bytes[2];
  HRESULT hr = ReadExact(stream, bytes, sizeof bytes);
  if (hr == S_OK) *value = USHORT(DecodeLittleEndian(bytes, 2));
  return hr;
}

HRESULT ReadU32(IStream* stream, ULONG* value) {
  BYTE bytes[4];
  HRESULT hr = ReadExact(stream, bytes, sizeof bytes);
  if (hr == S_OK) *value = ULONG(DecodeLittleEndian(bytes, 4));
  return hr;
}

HRESULT ReadF32(IStream* stream, float* value) {
  BYTE bytes[4];
  HRESULT hr = ReadExact(stream, bytes, sizeof bytes);
  if (hr == S_OK) {
    ULONG bits = ULONG(DecodeLittleEndian(bytes, 4));
    std::memcpy(value, &bits, sizeof bits);
  }
  return hr;
}

HRESULT ReadColorRGBA(IStream* stream, ColorRGBA* value) {
  HRESULT hr = ReadF32(stream, &value->r);
  if (hr == S_OK) hr = ReadF32(stream, &value->g);
  if (hr == S_OK) hr = ReadF32(stream, &value->b);
  if (hr == S_OK) hr = ReadF32(stream, &value->a);
  return hr;
}

HRESULT ReadF64(IStream* stream, double* value) {
  BYTE bytes[8];
  HRESULT hr = ReadExact(stream, bytes, sizeof bytes);
  if (hr == S_OK) {
    ULONGLONG bits = DecodeLittleEndian(bytes, 8);
    std::memcpy(value, &bits, sizeof bits);
  }
  return hr;
}

HRESULT ReadVector3(IStream* stream, Vector3* value) {
  HRESULT hr = ReadF64(stream, &value->x);
  if (hr == S_OK) hr = ReadF64(stream, &value->y);
  if (hr == S_OK) hr = ReadF64(stream, &value->z);
  return hr;
}

HRESULT ReadBox3(IStream* stream, Box3* value) {
  HRESULT hr = ReadVector3(stream, &value->min);
  if (hr == S_OK) hr = ReadVector3(stream, &value->max);
  return hr;
}

HRESULT ReadEndByte(IStream* stream) {
  BYTE end;
  return ReadU8(stream, &end);
}

HRESULT ReadPresenceWord(IStream* stream, ULONG* present) {
  HRESULT hr = ReadU32(stream, present);
  if (hr == S_OK && *present > 1) hr = E_FAIL;
  return hr;
}

HRESULT SkipBytes(IStream* stream, ULONGLONG count) {
  BYTE chunk[kSkipChunkBytes];
  while (count != 0) {
    ULONG part = count < kSkipChunkBytes ? ULONG(count) : kSkipChunkBytes;
    HRESULT hr = ReadExact(stream, chunk, part);
    if (hr != S_OK) return hr;
    count -= part;
  }
  return S_OK;
}

HRESULT ReadAllocated(IStream* stream, ULONG size, BYTE** data) {
  *data = nullptr;
  BYTE* buffer = nullptr;
  ULONG done = 0;
  ULONG capacity = 0;
  while (done < size) {
    if (done == capacity) {
      ULONG grown = capacity == 0 ? kFirstAllocatedBytes : (capacity > size / 2 ? size : capacity * 2);
      if (grown > size) grown = size;
      BYTE* larger = static_cast<BYTE*>(std::realloc(buffer, grown));
      if (larger == nullptr) {
        std::free(buffer);
        return E_OUTOFMEMORY;
      }
      buffer = larger;
      capacity = grown;
    }
    HRESULT hr = ReadExact(stream, buffer + done, capacity - done);
    if (hr != S_OK) {
      std::free(buffer);
      return hr;
    }
    done = capacity;
  }
  *data = buffer;
  return S_OK;
}

HRESULT WriteExact(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : E_FAIL;
}

HRESULT WriteU16(IStream* stream, USHORT value) {
  BYTE bytes[2];
  EncodeLittleEndian(value, bytes, 2);
  return WriteExact(stream, bytes, sizeof bytes);
}

HRESULT WriteU32(IStream* stream, ULONG value) {
  BYTE bytes[4];
  EncodeLittleEndian(value, bytes, 4);
  return WriteExact(stream, bytes, sizeof bytes);
}

HRESULT WriteF32(IStream* stream, float value) {
  ULONG bits;
  std::memcpy(&bits, &value, sizeof bits);
  return WriteU32(stream, bits);
}

HRESULT WriteColorRGBA(IStream* stream, const ColorRGBA& value) {
  HRESULT hr = WriteF32(stream, value.r);
  if (hr == S_OK) hr = WriteF32(stream, value.g);
  if (hr == S_OK) hr = WriteF32(stream, value.b);
  if (hr == S_OK) hr = WriteF32(stream, value.a);
  return hr;
}

HRESULT WriteF64(IStream* stream, double value) {
  ULONGLONG bits;
  std::memcpy(&bits, &value, sizeof bits);
  BYTE bytes[8];
  EncodeLittleEndian(bits, bytes, 8);
  return WriteExact(stream, bytes, sizeof bytes);
}

HRESULT WriteVector3(IStream* stream, const Vector3& value) {
  HRESULT hr = WriteF64(stream, value.x);
  if (hr == S_OK) hr = WriteF64(stream, value.y);
  if (hr == S_OK) hr = WriteF64(stream, value.z);
  return hr;
}

HRESULT WriteBox3(IStream* stream, const Box3& value) {
  HRESULT hr = WriteVector3(stream, value.min);
  if (hr == S_OK) hr = WriteVector3(stream, value.max);
  return hr;
}

HRESULT WriteEndByte(IStream* stream) { return WriteExact(stream, &kRecordEndByte, 1); }

HRESULT WriteZeros(IStream* stream, ULONGLONG count) {
  static const BYTE kZeros[kSkipChunkBytes] = {};
  while (count != 0) {
    ULONG part = count < kSkipChunkBytes ? ULONG(count) : kSkipChunkBytes;
    HRESULT hr = WriteExact(stream, kZeros, part);
    if (hr != S_OK) return hr;
    count -= part;
  }
  return S_OK;
}

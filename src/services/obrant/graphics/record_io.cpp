/*
 * Reads and writes the record stream's compound fields as chains of scalar reads and writes, each
 * step running only while the ones before returned S_OK. Bulk bytes move in chunks: skipping and
 * zero-filling go through a 4096-byte buffer, and a counted array is read into a heap buffer that
 * grows as the data arrives.
 */
#include "services/obrant/graphics/record_io.h"

#include <cstring>

#include "services/obrant/divere3v/c_heap.h"

namespace {

constexpr ULONG kSkipChunkBytes = 4096;
// The first buffer of ReadAllocated; it doubles from there.
constexpr ULONG kFirstAllocatedBytes = 64 * 1024;

}  // namespace

HRESULT ReadColorRGBA(IStream* stream, ColorRGBA* value) {
  HRESULT hr = ReadF32(stream, &value->r);
  if (hr == S_OK) hr = ReadF32(stream, &value->g);
  if (hr == S_OK) hr = ReadF32(stream, &value->b);
  if (hr == S_OK) hr = ReadF32(stream, &value->a);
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
  // A value above 1 fails with E_FAIL, yet *present is left holding it.
  if (hr == S_OK && *present > 1) hr = E_FAIL;
  return hr;
}

HRESULT SkipBytes(IStream* stream, ULONGLONG count) {
  // The 4096-byte stack chunk bounds the memory any skip needs, however large the count.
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
      // Capacity starts at 64 KiB, then doubles, and jumps to size once doubling would pass it;
      // for size 200000 it goes 65536, 131072, 200000, and a size below 65536 is allocated at
      // once.
      ULONG grown = capacity == 0 ? kFirstAllocatedBytes : (capacity > size / 2 ? size : capacity * 2);
      if (grown > size) grown = size;
      BYTE* larger = static_cast<BYTE*>(CHeapRealloc(buffer, grown));
      if (larger == nullptr) {
        CHeapFree(buffer);
        return E_OUTOFMEMORY;
      }
      buffer = larger;
      capacity = grown;
    }
    // Each read fills exactly the newly grown space; a failed read frees the partial buffer, so
    // the caller gets nothing to free.
    HRESULT hr = ReadExact(stream, buffer + done, capacity - done);
    if (hr != S_OK) {
      CHeapFree(buffer);
      return hr;
    }
    done = capacity;
  }
  *data = buffer;
  return S_OK;
}

HRESULT WriteColorRGBA(IStream* stream, const ColorRGBA& value) {
  HRESULT hr = WriteF32(stream, value.r);
  if (hr == S_OK) hr = WriteF32(stream, value.g);
  if (hr == S_OK) hr = WriteF32(stream, value.b);
  if (hr == S_OK) hr = WriteF32(stream, value.a);
  return hr;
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
  // Static and never written, so every call shares one zeroed chunk instead of clearing a buffer.
  static const BYTE kZeros[kSkipChunkBytes] = {};
  while (count != 0) {
    ULONG part = count < kSkipChunkBytes ? ULONG(count) : kSkipChunkBytes;
    HRESULT hr = WriteExact(stream, kZeros, part);
    if (hr != S_OK) return hr;
    count -= part;
  }
  return S_OK;
}

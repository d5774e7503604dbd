// The one little-endian codec of the stored formats. Every field is packed
// and unpacked byte by byte, so that no struct is ever copied to or from a
// stream, and every access is bounded: a decoder only looks at the bytes of
// its range [data, data + size) and fails when the value does not fit there;
// an encoder drops a store that would pass the end of its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// The value of the count bytes at data, lowest first; count is at most 8 and
// the caller has checked that the bytes are there.
inline uint64_t LittleEndianValue(const BYTE* data, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | data[i];
  return value;
}

// The same for the sizeof(T) bytes of a T, written out byte by byte so that
// the compiler makes one load of them where the host allows.
template <class T, size_t... Byte>
inline T LittleEndianValue(const BYTE* data, std::index_sequence<Byte...>) {
  return T(((T(data[Byte]) << (8 * Byte)) | ...));
}

// Stores the count lowest bytes of value at data, lowest first.
inline void StoreLittleEndian(uint64_t value, BYTE* data, size_t count) {
  for (size_t i = 0; i < count; ++i, value >>= 8) data[i] = BYTE(value);
}

// Reads values one after another from a byte range. A read that does not fit
// in what is left gives the failure the reader was made with and reads
// nothing.
class ByteReader {
 public:
  ByteReader(const void* data, size_t size, HRESULT failure = E_FAIL)
      : next_(static_cast<const BYTE*>(data)), left_(data != nullptr ? size : 0), failure_(failure) {}

  HRESULT ReadU8(uint8_t* value) { return ReadValue(value); }
  HRESULT ReadU16(uint16_t* value) { return ReadValue(value); }
  HRESULT ReadU32(uint32_t* value) { return ReadValue(value); }
  HRESULT ReadU64(uint64_t* value) { return ReadValue(value); }
  HRESULT ReadI32(int32_t* value) {
    uint32_t bits = 0;
    HRESULT hr = ReadU32(&bits);
    if (hr == S_OK) *value = int32_t(bits);
    return hr;
  }
  HRESULT ReadF32(float* value) {
    uint32_t bits = 0;
    HRESULT hr = ReadU32(&bits);
    if (hr == S_OK) std::memcpy(value, &bits, sizeof bits);
    return hr;
  }
  HRESULT ReadF64(double* value) {
    uint64_t bits = 0;
    HRESULT hr = ReadU64(&bits);
    if (hr == S_OK) std::memcpy(value, &bits, sizeof bits);
    return hr;
  }
  HRESULT ReadGuid(GUID* value) {
    if (left_ < 16) return failure_;
    ReadU32(&value->Data1);
    ReadU16(&value->Data2);
    ReadU16(&value->Data3);
    return ReadBytes(value->Data4, 8);
  }
  HRESULT ReadBytes(void* out, size_t count) {
    if (left_ < count) return failure_;
    if (count != 0) std::memcpy(out, next_, count);
    Advance(count);
    return S_OK;
  }
  HRESULT Skip(size_t count) {
    if (left_ < count) return failure_;
    Advance(count);
    return S_OK;
  }

  size_t Left() const { return left_; }

 private:
  template <class T>
  HRESULT ReadValue(T* value) {
    if (left_ < sizeof(T)) return failure_;
    *value = LittleEndianValue<T>(next_, std::make_index_sequence<sizeof(T)>());
    Advance(sizeof(T));
    return S_OK;
  }
  void Advance(size_t count) {
    next_ += count;
    left_ -= count;
  }

  const BYTE* next_;
  size_t left_;
  HRESULT failure_;
};

// Stores values one after another into a buffer the caller sized. A store
// past the end is dropped, and so is every later one, so a sizing mistake can
// never write out of bounds; Overflowed tells.
class ByteWriter {
 public:
  ByteWriter(void* data, size_t size) : next_(static_cast<BYTE*>(data)), left_(data != nullptr ? size : 0) {}

  void PutU8(uint8_t value) { PutValue(value, 1); }
  void PutU16(uint16_t value) { PutValue(value, 2); }
  void PutU32(uint32_t value) { PutValue(value, 4); }
  void PutU64(uint64_t value) { PutValue(value, 8); }
  void PutF32(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(bits);
  }
  void PutF64(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU64(bits);
  }
  void PutGuid(const GUID& value) {
    if (!Take(16)) return;
    PutU32(value.Data1);
    PutU16(value.Data2);
    PutU16(value.Data3);
    PutBytes(value.Data4, 8);
  }
  void PutBytes(const void* bytes, size_t count) {
    if (!Take(count)) return;
    if (count != 0) std::memcpy(next_, bytes, count);
    Advance(count);
  }
  void PutZeros(size_t count) {
    if (!Take(count)) return;
    if (count != 0) std::memset(next_, 0, count);
    Advance(count);
  }

  bool Overflowed() const { return overflow_; }

 private:
  void PutValue(uint64_t value, size_t count) {
    if (!Take(count)) return;
    StoreLittleEndian(value, next_, count);
    Advance(count);
  }
  bool Take(size_t count) {
    if (overflow_ || left_ < count) {
      overflow_ = true;
      return false;
    }
    return true;
  }
  void Advance(size_t count) {
    next_ += count;
    left_ -= count;
  }

  BYTE* next_;
  size_t left_;
  bool overflow_ = false;
};

VNF_PLATFORM_END_EXPORTS

// Bounded little-endian reads over a byte range. Every read of stored bytes in
// the storage code goes through here: a value is read whole or the read fails.
// Reads of the file itself are bounded by SectorFile, against the size that
// the ILockBytes states.
#pragma once

#include "platform/storage.h"

namespace cfb {

class ByteReader {
 public:
  // failure is the HRESULT that every failed read returns.
  ByteReader(const BYTE* data, size_t size, HRESULT failure)
      : next_(data), left_(data != nullptr ? size : 0), failure_(failure) {}

  HRESULT ReadU8(uint8_t* value) {
    if (left_ < 1) return failure_;
    *value = next_[0];
    Advance(1);
    return S_OK;
  }
  HRESULT ReadU16(uint16_t* value) {
    if (left_ < 2) return failure_;
    *value = uint16_t(next_[0] | (next_[1] << 8));
    Advance(2);
    return S_OK;
  }
  HRESULT ReadU32(uint32_t* value) {
    if (left_ < 4) return failure_;
    *value = uint32_t(next_[0]) | (uint32_t(next_[1]) << 8) | (uint32_t(next_[2]) << 16) |
             (uint32_t(next_[3]) << 24);
    Advance(4);
    return S_OK;
  }
  HRESULT ReadU64(uint64_t* value);
  HRESULT ReadGuid(GUID* value);
  HRESULT ReadBytes(void* out, size_t count);
  HRESULT Skip(size_t count);
  // The bytes not read yet, for checking a stored count against them.
  size_t Left() const { return left_; }

 private:
  void Advance(size_t count) {
    next_ += count;
    left_ -= count;
  }

  const BYTE* next_;
  size_t left_;
  HRESULT failure_;
};

// Rounds up count / unit; unit is a power of two given by its shift.
inline uint64_t UnitsFor(uint64_t bytes, uint32_t shift) {
  return (bytes >> shift) + ((bytes & ((uint64_t(1) << shift) - 1)) != 0 ? 1 : 0);
}

}  // namespace cfb

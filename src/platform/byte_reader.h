// Bounded little-endian reads over a byte range. Every read of stored bytes in
// the storage code goes through here: a value is read whole or the read fails,
// and counts are checked against what is left before anything is sized by them.
#pragma once

#include "platform/win_types.h"

namespace cfb {

class ByteReader {
 public:
  // failure is the HRESULT that every failed read returns.
  ByteReader(const BYTE* data, size_t size, HRESULT failure);

  HRESULT ReadU8(uint8_t* value);
  HRESULT ReadU16(uint16_t* value);
  HRESULT ReadU32(uint32_t* value);
  HRESULT ReadU64(uint64_t* value);
  HRESULT ReadGuid(GUID* value);
  HRESULT ReadBytes(void* out, size_t count);
  HRESULT Skip(size_t count);
  // S_OK when count items of itemBytes each are still there.
  HRESULT CheckCount(uint64_t count, uint64_t itemBytes) const;
  size_t Remaining() const { return left_; }

 private:
  const BYTE* next_;
  size_t left_;
  HRESULT failure_;
};

// True when [offset, offset + length) lies inside [0, size), without overflow.
inline bool RangeFits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Rounds up count / unit; unit is a power of two given by its shift.
inline uint64_t UnitsFor(uint64_t bytes, uint32_t shift) {
  return (bytes >> shift) + ((bytes & ((uint64_t(1) << shift) - 1)) != 0 ? 1 : 0);
}

}  // namespace cfb

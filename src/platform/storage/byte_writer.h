// Little-endian stores into a buffer the storage code sized itself. A store
// past the end is dropped, so a sizing mistake can never write out of bounds.
#pragma once

#include "platform/win_types.h"

namespace cfb {

class ByteWriter {
 public:
  ByteWriter(BYTE* data, size_t size) : next_(data), left_(size) {}

  void PutU8(uint8_t value);
  void PutU16(uint16_t value);
  void PutU32(uint32_t value);
  void PutU64(uint64_t value);
  void PutGuid(const GUID& value);
  void PutBytes(const void* bytes, size_t count);
  void PutZeros(size_t count);

 private:
  bool Take(size_t count);

  BYTE* next_;
  size_t left_;
  bool overflow_ = false;
};

}  // namespace cfb

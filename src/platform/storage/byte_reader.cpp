/*
 * Out-of-line ByteReader reads. Each one checks its whole size first, so a failed read returns the
 * reader's failure HRESULT without consuming bytes or writing partial output.
 */
#include "platform/storage/byte_reader.h"

#include <cstring>

namespace cfb {

HRESULT ByteReader::ReadU64(uint64_t* value) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (left_ < 8) return failure_;
  ReadU32(&low);
  ReadU32(&high);
  *value = uint64_t(low) | (uint64_t(high) << 32);
  return S_OK;
}

HRESULT ByteReader::ReadGuid(GUID* value) {
  if (left_ < 16) return failure_;
  ReadU32(&value->Data1);
  ReadU16(&value->Data2);
  ReadU16(&value->Data3);
  return ReadBytes(value->Data4, 8);
}

HRESULT ByteReader::ReadBytes(void* out, size_t count) {
  if (left_ < count) return failure_;
  if (count != 0) std::memcpy(out, next_, count);
  next_ += count;
  left_ -= count;
  return S_OK;
}

HRESULT ByteReader::Skip(size_t count) {
  if (left_ < count) return failure_;
  next_ += count;
  left_ -= count;
  return S_OK;
}

}  // namespace cfb

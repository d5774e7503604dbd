/*
 * Reads little-endian values one after another from a byte range. Each method checks the bytes
 * left before it touches any. When too few remain, it returns the failure code the reader was
 * built with and leaves the position where it was. Multi-byte values are assembled byte by byte,
 * lowest first.
 */
#include "platform/byte_reader.h"

#include <cstring>

namespace cfb {

// A null data pointer gives an empty range, so every later read fails instead of dereferencing it.
ByteReader::ByteReader(const BYTE* data, size_t size, HRESULT failure)
    : next_(data), left_(data != nullptr ? size : 0), failure_(failure) {}

HRESULT ByteReader::ReadU8(uint8_t* value) {
  if (left_ < 1) return failure_;
  *value = next_[0];
  ++next_;
  --left_;
  return S_OK;
}

HRESULT ByteReader::ReadU16(uint16_t* value) {
  if (left_ < 2) return failure_;
  *value = uint16_t(next_[0] | (next_[1] << 8));
  next_ += 2;
  left_ -= 2;
  return S_OK;
}

HRESULT ByteReader::ReadU32(uint32_t* value) {
  if (left_ < 4) return failure_;
  *value = uint32_t(next_[0]) | (uint32_t(next_[1]) << 8) | (uint32_t(next_[2]) << 16) | (uint32_t(next_[3]) << 24);
  next_ += 4;
  left_ -= 4;
  return S_OK;
}

HRESULT ByteReader::ReadU64(uint64_t* value) {
  uint32_t low = 0;
  uint32_t high = 0;
  // Both halves are checked together before either is read, so a short range never consumes four
  // bytes and then fails.
  if (left_ < 8) return failure_;
  ReadU32(&low);
  ReadU32(&high);
  *value = uint64_t(low) | (uint64_t(high) << 32);
  return S_OK;
}

HRESULT ByteReader::ReadGuid(GUID* value) {
  // The whole GUID is checked first, so a failure never leaves it partly filled or the position
  // part-way through it.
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

// The count is compared with left_ divided by itemBytes, which avoids overflow in count times
// itemBytes. For example, with 10 bytes left and 4-byte items, 2 fit, so a count of 3 fails. A
// zero item size always passes.
HRESULT ByteReader::CheckCount(uint64_t count, uint64_t itemBytes) const {
  if (itemBytes == 0) return S_OK;
  return count <= left_ / itemBytes ? S_OK : failure_;
}

}  // namespace cfb

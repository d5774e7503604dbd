/*
 * Writes little-endian integers, GUIDs and raw bytes at a cursor over a fixed buffer. Every store
 * asks Take for room first, and once one store does not fit, every later store is dropped too.
 * PutU64 and PutGuid are made of smaller stores, so either can stop part-way.
 */
#include "platform/storage/byte_writer.h"

#include <cstring>

namespace cfb {

// Only checks for room; each caller then moves next_ and shrinks left_ itself.
bool ByteWriter::Take(size_t count) {
  if (overflow_ || left_ < count) {
    overflow_ = true;
    return false;
  }
  return true;
}

void ByteWriter::PutU8(uint8_t value) {
  if (!Take(1)) return;
  *next_++ = value;
  --left_;
}

void ByteWriter::PutU16(uint16_t value) {
  if (!Take(2)) return;
  next_[0] = BYTE(value);
  next_[1] = BYTE(value >> 8);
  next_ += 2;
  left_ -= 2;
}

void ByteWriter::PutU32(uint32_t value) {
  if (!Take(4)) return;
  for (int i = 0; i < 4; ++i) next_[i] = BYTE(value >> (8 * i));
  next_ += 4;
  left_ -= 4;
}

void ByteWriter::PutU64(uint64_t value) {
  PutU32(uint32_t(value));
  PutU32(uint32_t(value >> 32));
}

void ByteWriter::PutGuid(const GUID& value) {
  PutU32(value.Data1);
  PutU16(value.Data2);
  PutU16(value.Data3);
  PutBytes(value.Data4, 8);
}

void ByteWriter::PutBytes(const void* bytes, size_t count) {
  if (!Take(count)) return;
  if (count != 0) std::memcpy(next_, bytes, count);
  next_ += count;
  left_ -= count;
}

void ByteWriter::PutZeros(size_t count) {
  if (!Take(count)) return;
  std::memset(next_, 0, count);
  next_ += count;
  left_ -= count;
}

}  // namespace cfb

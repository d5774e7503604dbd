// The port's little-endian codec: values in the stored byte order, and no
// access outside the range a reader or writer was given.
#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_codec.h"
#include "platform/storage.h"

namespace {

TEST(ByteCodec, ValuesRoundTripInLittleEndianOrder) {
  BYTE buffer[40] = {};
  ByteWriter out(buffer, sizeof buffer);
  const GUID guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  out.PutU8(0xA1);
  out.PutU16(0xB2C3);
  out.PutU32(0xD4E5F607);
  out.PutGuid(guid);
  out.PutF32(-1.5f);
  out.PutF64(0.25);
  out.PutZeros(1);
  EXPECT_FALSE(out.Overflowed());
  const std::vector<BYTE> head(buffer, buffer + 23);
  const std::vector<BYTE> expected = {0xA1, 0xC3, 0xB2, 0x07, 0xF6, 0xE5, 0xD4, 4, 3, 2, 1, 6, 5, 8, 7,
                                      9,    10,   11,   12,   13,   14,   15,   16};
  EXPECT_EQ(expected, head);

  ByteReader in(buffer, 36);
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  GUID read = {};
  float f32 = 0;
  double f64 = 0;
  EXPECT_EQ(S_OK, in.ReadU8(&u8));
  EXPECT_EQ(S_OK, in.ReadU16(&u16));
  EXPECT_EQ(S_OK, in.ReadU32(&u32));
  EXPECT_EQ(S_OK, in.ReadGuid(&read));
  EXPECT_EQ(S_OK, in.ReadF32(&f32));
  EXPECT_EQ(S_OK, in.ReadF64(&f64));
  EXPECT_EQ(0xA1, u8);
  EXPECT_EQ(0xB2C3, u16);
  EXPECT_EQ(0xD4E5F607u, u32);
  EXPECT_TRUE(read == guid);
  EXPECT_EQ(-1.5f, f32);
  EXPECT_EQ(0.25, f64);
  EXPECT_EQ(1u, in.Left());
}

// A value that does not fit in what is left fails with the reader's failure
// and reads nothing, so the next smaller read still finds its bytes.
TEST(ByteCodec, AReadPastTheLimitFailsAndTakesNothing) {
  const BYTE bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ByteReader in(bytes, 3, STG_E_DOCFILECORRUPT);
  uint32_t u32 = 0xFFFFFFFF;
  uint64_t u64 = 0;
  GUID guid = {};
  BYTE copy[4] = {};
  EXPECT_EQ(STG_E_DOCFILECORRUPT, in.ReadU32(&u32));
  EXPECT_EQ(STG_E_DOCFILECORRUPT, in.ReadU64(&u64));
  EXPECT_EQ(STG_E_DOCFILECORRUPT, in.ReadGuid(&guid));
  EXPECT_EQ(STG_E_DOCFILECORRUPT, in.ReadBytes(copy, 4));
  EXPECT_EQ(STG_E_DOCFILECORRUPT, in.Skip(4));
  EXPECT_EQ(0xFFFFFFFFu, u32);
  uint16_t u16 = 0;
  EXPECT_EQ(S_OK, in.ReadU16(&u16));
  EXPECT_EQ(0x0201, u16);
  EXPECT_EQ(E_FAIL, ByteReader(nullptr, 8).Skip(1));
}

// A store that would pass the end is dropped, and so is every later one.
TEST(ByteCodec, AStorePastTheEndIsDroppedWithEveryLaterOne) {
  BYTE buffer[8];
  for (BYTE& b : buffer) b = 0xEE;
  ByteWriter out(buffer, 5);
  out.PutU32(0x11223344);
  out.PutU16(0x5566);
  out.PutU8(0x77);
  EXPECT_TRUE(out.Overflowed());
  const std::vector<BYTE> expected = {0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(expected, std::vector<BYTE>(buffer, buffer + 8));
}

}  // namespace

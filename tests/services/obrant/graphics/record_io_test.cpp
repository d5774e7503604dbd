/*
 * Checks the little-endian record writers against a byte builder, then rewinds the same memory
 * stream and reads every field back with the matching readers. A trickle stream that hands its
 * bytes out in small pieces shows that a read gathers one value over several partial reads. It
 * also shows that a read fails with E_FAIL when the stream runs dry. An error code from the stream
 * passes through the reader unchanged.
 */
#include "services/obrant/graphics/record_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;
using vnf_test::TrickleStream;

namespace {

TEST(RecordIo, ValuesAreLittleEndianFieldByField) {
  MemoryStream stream;
  WriteU16(stream, 0x0102);
  WriteU32(stream, 0x03040506);
  WriteF64(stream, -2.5);
  Box3 box(Vector3(1, 2, 3));
  WriteBox3(stream, box);
  WriteEndByte(stream);
  WriteZeros(stream, 5000);
  RecordBytes expected;
  expected.U16(0x0102).U32(0x03040506).F64(-2.5);
  // A box built from one point has equal corners, so the writer emits the three doubles twice,
  // once for min and once for max.
  for (int i = 0; i < 2; ++i) expected.F64(1).F64(2).F64(3);
  expected.End().Fill(5000, 0);
  const std::vector<BYTE> written = stream.Bytes();
  EXPECT_EQ(expected.bytes(), written);
  // The first six bytes fix the byte order: 0x0102 is stored as 02 01, and 0x03040506 as 06 05 04
  // 03.
  EXPECT_EQ((std::vector<BYTE>{0x02, 0x01, 0x06, 0x05, 0x04, 0x03}),
            std::vector<BYTE>(written.begin(), written.begin() + 6));

  stream.Rewind();
  USHORT u16 = 0;
  ULONG u32 = 0;
  double f64 = 0;
  Box3 read;
  EXPECT_EQ(S_OK, ReadU16(stream, &u16));
  EXPECT_EQ(S_OK, ReadU32(stream, &u32));
  EXPECT_EQ(S_OK, ReadF64(stream, &f64));
  EXPECT_EQ(S_OK, ReadBox3(stream, &read));
  EXPECT_EQ(S_OK, ReadEndByte(stream));
  EXPECT_EQ(S_OK, SkipBytes(stream, 5000));
  EXPECT_EQ(0x0102, u16);
  EXPECT_EQ(0x03040506u, u32);
  EXPECT_EQ(-2.5, f64);
  EXPECT_EQ(3.0, read.max.z);
  // Skipping the 5000 zeros reaches the end of the stream, so one more end-byte read finds nothing
  // and gives E_FAIL.
  EXPECT_EQ(E_FAIL, ReadEndByte(stream));
}

TEST(RecordIo, ReadsGatherPartsAndFailWhenTheStreamEnds) {
  const std::vector<BYTE> bytes = RecordBytes().U32(0xA1B2C3D4).U8(7).bytes();
  // The value arrives in pieces, so ReadU32 has to collect its four bytes over several reads of
  // the stream.
  TrickleStream trickle(bytes, 1);
  ULONG value = 0;
  EXPECT_EQ(S_OK, ReadU32(&trickle, &value));
  EXPECT_EQ(0xA1B2C3D4u, value);
  // Only the single byte 7 is left, so this read comes up short with E_FAIL and leaves the earlier
  // value in place.
  EXPECT_EQ(E_FAIL, ReadU32(&trickle, &value));
  EXPECT_EQ(0xA1B2C3D4u, value);

  TrickleStream failing(bytes, 3, 2, STG_E_READFAULT);
  // The stream's own error comes back as it is; it is not folded into E_FAIL.
  EXPECT_EQ(STG_E_READFAULT, ReadU32(&failing, &value));
  TrickleStream skipping(bytes, 2);
  // The stream holds 4 + 1 = 5 bytes, so skipping 6 of them fails.
  EXPECT_EQ(E_FAIL, SkipBytes(&skipping, 6));
}

}  // namespace

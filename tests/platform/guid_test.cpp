/*
 * StringFromGUID2 is checked to write the braced upper-case form and return its length with the
 * terminator, and an HGLOBAL stream to read back what it was given.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"

TEST(Guid, StringFromGUID2IsBracedUpperCase) {
  OLECHAR text[39];
  ASSERT_EQ(39, StringFromGUID2(IID_ISequentialStream, text, 39));
  EXPECT_EQ(std::u16string(u"{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"), std::u16string(text));
  // The text is 38 characters plus the terminator, so a 38-slot buffer gets nothing and a return
  // of 0.
  EXPECT_EQ(0, StringFromGUID2(IID_IUnknown, text, 38));
}

TEST(MemoryStream, ReadsBackWhatWasWrittenAndShortReadsAtEnd) {
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ULONG n = 0;
  ASSERT_EQ(S_OK, stream->Write("abcdef", 6, &n));
  EXPECT_EQ(6u, n);
  LARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  char buf[10] = {};
  EXPECT_EQ(S_OK, stream->Read(buf, 10, &n));
  EXPECT_EQ(6u, n);
  EXPECT_EQ(std::string("abcdef"), std::string(buf, n));
  EXPECT_EQ(S_OK, stream->Read(buf, 10, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0u, stream->Release());
}

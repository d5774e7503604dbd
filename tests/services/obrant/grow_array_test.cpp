/*
 * Tests GrowArray, a resizable array driven through SetSize and SetAtGrow and checked through
 * GetSize, GetCapacity, GetGrowBy, GetData and GetAt. The checks cover the capacity step taken
 * when a size outgrows the buffer and the zeroing of elements that come into use. They also cover
 * the freeing of storage at size zero, and the refusal of negative or overflowing indexes and
 * sizes with the array left as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "services/obrant/grow_array.h"

namespace {

// The 128-byte records of the style and graphic-record code.
struct Record128 {
  unsigned char bytes[128];
};

Record128 Filled(unsigned char value) {
  Record128 record;
  std::memset(record.bytes, value, sizeof record.bytes);
  return record;
}

bool AllBytesAre(const Record128& record, unsigned char value) {
  for (unsigned char byte : record.bytes)
    if (byte != value) return false;
  return true;
}

}  // namespace

TEST(GrowArray, GrowsByTheStepRule) {
  const struct {
    int start;
    int growBy;
    int newSize;
    int capacity;
  } cases[] = {
      {100, 0, 101, 112},      // size / 8
      {10, 0, 11, 14},         // at least 4
      {20000, 0, 20001, 21024},  // at most 1,024
      {100, 0, 500, 500},      // never below the size asked for
      {5, 10, 6, 15},          // a fixed step
      {5, 1, 6, 6},
  };
  // Each case first sizes the array to start, which must allocate exactly start elements, then
  // asks for newSize with -1, which keeps the step. With step 0 the growth is one eighth of the
  // size, held to 4..1024 and added to the old capacity: 100 gives 12, so 112; 10 gives 1, raised
  // to 4, so 14; 20000 gives 2500, cut to 1024, so 21024. When newSize passes that, as 500 does,
  // capacity is newSize.
  for (const auto& c : cases) {
    GrowArray<int> array;
    ASSERT_TRUE(array.SetSize(c.start, c.growBy));
    EXPECT_EQ(c.start, array.GetCapacity());
    ASSERT_TRUE(array.SetSize(c.newSize, -1));
    EXPECT_EQ(c.newSize, array.GetSize()) << c.start << "->" << c.newSize;
    EXPECT_EQ(c.capacity, array.GetCapacity()) << c.start << "->" << c.newSize;
    EXPECT_EQ(c.growBy, array.GetGrowBy());
  }
}

TEST(GrowArray, FirstSizeAllocatesExactlyThatManyZeroedElements) {
  GrowArray<Record128> array;
  EXPECT_EQ(nullptr, array.GetData());
  ASSERT_TRUE(array.SetSize(3, -1));
  EXPECT_EQ(3, array.GetSize());
  EXPECT_EQ(3, array.GetCapacity());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(AllBytesAre(array.GetData()[i], 0)) << i;
}

TEST(GrowArray, ElementsThatComeBackIntoUseAreZeroed) {
  GrowArray<Record128> array;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(array.SetAtGrow(i, Filled(static_cast<unsigned char>(i + 1))));
  // Shrinking to 1 must keep this capacity, so the later regrow to 4 stays inside the same buffer.
  const int capacity = array.GetCapacity();
  ASSERT_TRUE(array.SetSize(1, -1));
  EXPECT_EQ(capacity, array.GetCapacity());
  // Shrinking leaves the old contents where they were.
  EXPECT_TRUE(AllBytesAre(array.GetData()[3], 4));
  // Growing back within the kept capacity must zero records 1 to 3, though their old bytes were
  // still in the buffer a moment before.
  ASSERT_TRUE(array.SetSize(4, -1));
  Record128 out;
  ASSERT_TRUE(array.GetAt(out, 0));
  EXPECT_TRUE(AllBytesAre(out, 1));
  for (int i = 1; i < 4; ++i) {
    ASSERT_TRUE(array.GetAt(out, i));
    EXPECT_TRUE(AllBytesAre(out, 0)) << i;
  }
}

TEST(GrowArray, SetAtGrowAppendsAndFillsGapsWithZeroes) {
  GrowArray<Record128> array;
  ASSERT_TRUE(array.SetAtGrow(0, Filled(0x11)));
  ASSERT_TRUE(array.SetAtGrow(array.GetSize(), Filled(0x22)));
  // Writing two past the end must grow the size to 5 and zero the gap records 3 and 4 in between.
  ASSERT_TRUE(array.SetAtGrow(array.GetSize() + 2, Filled(0x33)));
  ASSERT_EQ(5, array.GetSize());
  const unsigned char expected[] = {0x11, 0x22, 0, 0, 0x33};
  for (int i = 0; i < 5; ++i) {
    Record128 out;
    ASSERT_TRUE(array.GetAt(out, i));
    EXPECT_TRUE(AllBytesAre(out, expected[i])) << i;
  }
  ASSERT_TRUE(array.SetAtGrow(1, Filled(0x44)));
  EXPECT_EQ(5, array.GetSize());
  EXPECT_TRUE(AllBytesAre(array.GetData()[1], 0x44));
}

TEST(GrowArray, SizeZeroFreesTheStorage) {
  GrowArray<void*> array;
  ASSERT_TRUE(array.SetSize(40, 0));
  ASSERT_TRUE(array.SetSize(0, -1));
  EXPECT_EQ(nullptr, array.GetData());
  EXPECT_EQ(0, array.GetSize());
  EXPECT_EQ(0, array.GetCapacity());
  // After the free, the next size is a first size again and allocates exactly 2 pointers, both
  // null.
  ASSERT_TRUE(array.SetSize(2, -1));
  EXPECT_EQ(2, array.GetCapacity());
  EXPECT_EQ(nullptr, array.GetData()[1]);
}

TEST(GrowArray, RefusesBadIndexesAndSizes) {
  GrowArray<Record128> array;
  ASSERT_TRUE(array.SetAtGrow(1, Filled(0x55)));
  Record128 out = Filled(0x77);
  EXPECT_FALSE(array.GetAt(out, -1));
  EXPECT_FALSE(array.GetAt(out, 2));
  // A refused GetAt leaves its output record untouched.
  EXPECT_TRUE(AllBytesAre(out, 0x77));
  EXPECT_FALSE(array.SetAtGrow(-1, Filled(1)));
  EXPECT_FALSE(array.SetAtGrow(INT32_MAX, Filled(1)));
  EXPECT_FALSE(array.SetSize(-1, -1));
  // None of the refused calls changed the size, which is still the 2 that SetAtGrow(1, ...) made.
  EXPECT_EQ(2, array.GetSize());
  ASSERT_TRUE(array.GetAt(out, 1));
  EXPECT_TRUE(AllBytesAre(out, 0x55));
}

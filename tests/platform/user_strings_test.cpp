/*
 * Checks lstrcmpA and lstrcpynA against tables of cases, including null pointers and sizes of zero
 * and one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"

// 'P' sorts before 'p', so bytes are compared by value with case kept; a null pointer sorts before
// any string, even an empty one.
TEST(LstrcmpA, OrdersByUnsignedBytesAndNullFirst) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"PATH", "PATH", 0},
      {"PATH", "path", -1},
      {"A", "AB", -1},
      {"AB", "A", 1},
      {"\xe9", "z", 1},  // Windows-1252 bytes above 127 sort after ASCII
      {nullptr, nullptr, 0},
      {nullptr, "", -1},
      {"", nullptr, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, lstrcmpA(c.a, c.b)) << (c.a ? c.a : "NULL") << " " << (c.b ? c.b : "NULL");
}

TEST(LstrcpynA, CopiesAtMostOneLessThanTheSizeAndTerminates) {
  struct Case {
    int size;
    const char* expected;
  } cases[] = {{1, ""}, {3, "ab"}, {6, "abcde"}, {20, "abcde"}};
  for (const Case& c : cases) {
    char buffer[24];
    // Filling with '#' shows through the check after the terminator that nothing past it was
    // written; size 3 copies two bytes, giving "ab".
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(buffer, lstrcpynA(buffer, "abcde", c.size));
    EXPECT_STREQ(c.expected, buffer) << c.size;
    EXPECT_EQ('#', buffer[std::strlen(c.expected) + 1]) << c.size;
  }
  char untouched[2] = {'#', '#'};
  // Size 0 writes nothing, not even a terminator.
  EXPECT_EQ(untouched, lstrcpynA(untouched, "abc", 0));
  EXPECT_EQ('#', untouched[0]);
  EXPECT_EQ(nullptr, lstrcpynA(nullptr, "abc", 4));
  EXPECT_EQ(nullptr, lstrcpynA(untouched, nullptr, 2));
}

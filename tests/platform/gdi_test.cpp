/*
 * With no display, the window and DC calls answer null or zero and leave the caller's palette
 * entry unwritten.
 */
#include <gtest/gtest.h>

#include "platform/gdi.h"

TEST(Gdi, NoDisplayGivesTheNoWindowAnswers) {
  EXPECT_EQ(nullptr, GetActiveWindow());
  EXPECT_EQ(nullptr, GetDC(nullptr));
  PALETTEENTRY entry = {1, 2, 3, 4};
  EXPECT_EQ(0u, GetSystemPaletteEntries(nullptr, 0, 1, &entry));
  EXPECT_EQ(1, entry.peRed);
  EXPECT_EQ(4, entry.peFlags);
  EXPECT_EQ(0, ReleaseDC(nullptr, nullptr));
}

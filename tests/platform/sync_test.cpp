/*
 * Checks the time, lock and atomic calls against Win32 behaviour. Calendar time becomes
 * 100-nanosecond units counted from 1601, and a critical section can be entered again by its
 * owner. A scoped guard's hold is seen by probing from a second thread, and the interlocked calls
 * return what Win32 returns.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sync.h"

TEST(Time, SystemTimeToFileTimeCountsFrom1601InUtc) {
  struct Case {
    SYSTEMTIME st;
    uint64_t units;
    BOOL ok;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0, TRUE},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL, TRUE},
      {{2000, 2, 2, 29, 12, 30, 15, 250}, 125963010152500000ULL, TRUE},
      {{1999, 2, 1, 29, 0, 0, 0, 0}, 0, FALSE},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, 0, FALSE},
  };
  // The last two cases are refused: a 29th of February in a year that is not leap, and a year
  // before 1601. Only accepted cases check the count.
  for (const Case& c : cases) {
    FILETIME ft{};
    EXPECT_EQ(c.ok, SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    if (c.ok) {
      EXPECT_EQ(c.units, (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) << c.st.wYear;
    }
  }
}

// TryEnter from the owning thread succeeds, so two leaves are needed to match the two entries.
TEST(CriticalSection, IsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

namespace {

// The section is recursive, so whether it is held shows from another thread
// alone.
bool HeldElsewhere(CRITICAL_SECTION* cs) {
  BOOL entered = FALSE;
  std::thread([&] {
    entered = TryEnterCriticalSection(cs);
    if (entered) LeaveCriticalSection(cs);
  }).join();
  return !entered;
}

}  // namespace

TEST(CriticalSectionLock, HoldsTheSectionForItsScopeOnlyAndOnlyWhenAsked) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  {
    CriticalSectionLock lock(&cs);
    EXPECT_TRUE(HeldElsewhere(&cs));
  }
  EXPECT_FALSE(HeldElsewhere(&cs));
  {
    // true takes the section as the one-argument form does; false leaves it untaken.
    CriticalSectionLock lock(&cs, true);
    EXPECT_TRUE(HeldElsewhere(&cs));
  }
  EXPECT_FALSE(HeldElsewhere(&cs));
  {
    CriticalSectionLock lock(&cs, false);
    EXPECT_FALSE(HeldElsewhere(&cs));
  }
  // A guard that took nothing gives nothing back: the caller's own hold
  // stays.
  EnterCriticalSection(&cs);
  { CriticalSectionLock lock(&cs, false); }
  EXPECT_TRUE(HeldElsewhere(&cs));
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(HeldElsewhere(&cs));
  DeleteCriticalSection(&cs);
}

// From 5, increment and decrement give the new value (6, then 5). Exchange-add and exchange give
// the old one (5 leaving 8, then 8 leaving 1). Compare-exchange returns 1 and stores 9 because 1
// matched the comparand.
TEST(Interlocked, ReturnsNewOrPreviousValueAsWin32) {
  LONG v = 5;
  EXPECT_EQ(6, InterlockedIncrement(&v));
  EXPECT_EQ(5, InterlockedDecrement(&v));
  EXPECT_EQ(5, InterlockedExchangeAdd(&v, 3));
  EXPECT_EQ(8, InterlockedExchange(&v, 1));
  EXPECT_EQ(1, InterlockedCompareExchange(&v, 9, 1));
  EXPECT_EQ(9, v);
  LONG64 w = 1LL << 40;
  EXPECT_EQ((1LL << 40) + 1, InterlockedIncrement64(&w));
}

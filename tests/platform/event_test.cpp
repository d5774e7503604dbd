/*
 * Checks the platform's events, waits and sleeps: reset modes, timed waits that expire or are met
 * from another thread, closed or refused handles, and a clock hook from VirtualClock on which
 * waits and sleeps advance in long steps without the matching real delay.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "tests/support/virtual_clock.h"

namespace {

// A manual-reset event stays signalled after a wait takes it, while an auto-reset one is consumed
// by the first wait.
TEST(Event, ResetModesDecideWhetherAWaitTakesTheSignal) {
  struct Case {
    BOOL manual;
    DWORD secondWait;
  } cases[] = {{TRUE, WAIT_OBJECT_0}, {FALSE, WAIT_TIMEOUT}};
  for (const Case& c : cases) {
    HANDLE event = CreateEventA(nullptr, c.manual, TRUE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0)) << c.manual;
    EXPECT_EQ(c.secondWait, WaitForSingleObject(event, 0)) << c.manual;
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0)) << c.manual;
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST(Event, TimedWaitExpiresAfterItsTimeOut) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD start = GetTickCount();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 30));
  // The unsigned difference of tick counts stays right even if the count wraps between the two
  // reads.
  EXPECT_GE(GetTickCount() - start, 30u);
  CloseHandle(event);
}

TEST(Event, TimedWaitIsMetBySetOnAnotherThread) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    Sleep(20);
    SetEvent(event);
  });
  // The generous time-out only bounds a hung test; the setter meets the wait after about 20 ms.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 10000));
  setter.join();
  // The wait took the auto-reset signal.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  CloseHandle(event);
}

TEST(Event, ClosedHandleFailsAndIsNotGivenOutAgain) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  HANDLE next = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // A closed handle value is not given to the next event, so stale handles keep failing rather
  // than reaching a new object.
  EXPECT_NE(event, next);
  SetLastError(0);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(ResetEvent(event));
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(event, 0));
  EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(CloseHandle(event));
  // The failed calls on the closed handle did not touch the live event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(next, 0));
  CloseHandle(next);
}

TEST(Event, NamedEventsAndOtherObjectsAreRefused) {
  SetLastError(0);
  // Any named event is refused with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(nullptr, CreateEventA(nullptr, TRUE, FALSE, "Global\\x"));
  EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
}

TEST(ClockHook, TimedWaitAndSleepRunOnTheHookClock) {
  vnf_test::VirtualClock clock;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD start = GetTickCount();
  const int pauses = clock.Pauses();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 5000));
  DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 5000u);
  // The wait ends within one hook step past its time-out.
  EXPECT_LT(waited, 5000u + kHookedWaitStep);
  // The wait moved the hook's clock in its long steps, one a real
  // millisecond, not a millisecond at a time.
  EXPECT_LE(clock.Pauses() - pauses, int(5000 / kHookedWaitStep) + 1);
  // An hour on the hook's clock passes at once: a real pause of it would
  // outlast the bound by far.
  const DWORD kHour = 3600000;
  const auto realStart = std::chrono::steady_clock::now();
  Sleep(kHour);
  // Sleep moves the hook's tick count by exactly the hour.
  EXPECT_EQ(start + waited + kHour, GetTickCount());
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(60));
  SetEvent(event);
  // An event already set is taken at once, without waiting on the hook's clock.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
  CloseHandle(event);
}

}  // namespace

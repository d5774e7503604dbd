/*
 * Implements the Win32-style locks, clocks and time conversions on POSIX. Critical sections are
 * recursive pthread mutexes placed in the section's opaque storage. GetTickCount and Sleep defer
 * to the clock hook when one is set and otherwise use the monotonic clock and nanosleep. System
 * times and file times come from the real-time clock, with dates turned into day counts by
 * DaysFromCivil.
 */
#include "platform/sync.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "platform/sync/clock_hook.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "mutex must fit the section");

namespace {
pthread_mutex_t* MutexOf(CRITICAL_SECTION* cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }

constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kEpochDeltaSeconds = 11644473600LL;

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last; for 1 January 1970 y becomes 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, as Win32 sections are: the owning thread may enter again and must leave once per
  // entry.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(MutexOf(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}
void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(MutexOf(cs)); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(MutexOf(cs)); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return pthread_mutex_trylock(MutexOf(cs)) == 0; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(MutexOf(cs)); }

DWORD GetTickCount() {
  if (ClockHook* hook = vnplatform::CurrentClockHook()) return hook->TickCount();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Narrowing to DWORD makes the count wrap at 2^32 milliseconds, about 49.7 days.
  return DWORD(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void Sleep(DWORD milliseconds) {
  if (ClockHook* hook = vnplatform::CurrentClockHook()) {
    hook->Sleep(milliseconds);
    return;
  }
  // A zero sleep only gives up the processor.
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // When interrupted, nanosleep writes the time left into ts, so the loop resumes with only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void GetSystemTime(SYSTEMTIME* st) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm utc;
  gmtime_r(&secs, &utc);
  st->wYear = WORD(utc.tm_year + 1900);
  st->wMonth = WORD(utc.tm_mon + 1);
  st->wDayOfWeek = WORD(utc.tm_wday);
  st->wDay = WORD(utc.tm_mday);
  st->wHour = WORD(utc.tm_hour);
  st->wMinute = WORD(utc.tm_min);
  st->wSecond = WORD(utc.tm_sec);
  st->wMilliseconds = WORD(ts.tv_nsec / 1000000);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  if (st == nullptr || ft == nullptr) return FALSE;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
    return FALSE;
  unsigned monthDays = kDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear) ? 1 : 0);
  // Rejects days past the month's end, such as 29 February 1900, since IsLeap excludes centuries
  // not divisible by 400.
  if (st->wDay > monthDays) return FALSE;
  int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
  // Shifts to the 1601 epoch: for 1 January 1601 the day count is −134774, whose seconds cancel
  // kEpochDeltaSeconds and give a FILETIME of 0.
  int64_t secs = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond + kEpochDeltaSeconds;
  uint64_t units = uint64_t(secs) * kFileTimeUnitsPerSecond + uint64_t(st->wMilliseconds) * 10000u;
  ft->dwLowDateTime = DWORD(units);
  ft->dwHighDateTime = DWORD(units >> 32);
  return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* ft) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t units = uint64_t(ts.tv_sec + kEpochDeltaSeconds) * kFileTimeUnitsPerSecond + uint64_t(ts.tv_nsec) / 100u;
  ft->dwLowDateTime = DWORD(units);
  ft->dwHighDateTime = DWORD(units >> 32);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  // The counter is in nanoseconds, matching QueryPerformanceCounter below.
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return FALSE;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  count->QuadPart = int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }
DWORD GetCurrentThreadId() { return DWORD(syscall(SYS_gettid)); }

// Threads, synchronisation and time.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

struct SECURITY_ATTRIBUTES;

VNF_PLATFORM_BEGIN_EXPORTS

// A recursive lock, as on Win32. The storage holds the platform's mutex.
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// Holds a critical section from its construction to the end of its scope.
// The second form holds it only when take is set, for a caller that needs
// the lock on one path alone.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* cs) : held_(cs) { EnterCriticalSection(held_); }
  CriticalSectionLock(CRITICAL_SECTION* cs, bool take) : held_(take ? cs : nullptr) {
    if (held_ != nullptr) EnterCriticalSection(held_);
  }
  ~CriticalSectionLock() {
    if (held_ != nullptr) LeaveCriticalSection(held_);
  }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* const held_;
};

// Interlocked operations return the new value (Increment, Decrement) or the
// previous one (Exchange, ExchangeAdd, CompareExchange), as on Win32.
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG64 InterlockedIncrement64(LONG64 volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedDecrement64(LONG64 volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedExchange64(LONG64 volatile* p, LONG64 v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* p, LONG64 v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* p, LONG64 exchange, LONG64 comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void* InterlockedExchangePointer(void* volatile* p, void* v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline void* InterlockedCompareExchangePointer(void* volatile* p, void* exchange, void* comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// Milliseconds since an arbitrary start, wrapping at 2^32 as on Win32.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// A stand-in for the system clock, so that protocols made of pauses of whole
// seconds can run at once under test. While a hook is set, GetTickCount gives
// its time, Sleep calls its Sleep, and a timed wait measures its time-out on
// it: the wait looks at its object every millisecond of real time and then
// lets the hook's clock run on by up to kHookedWaitStep milliseconds.
class ClockHook {
 public:
  virtual DWORD TickCount() = 0;
  virtual void Sleep(DWORD milliseconds) = 0;

 protected:
  ~ClockHook() = default;
};
constexpr DWORD kHookedWaitStep = 10;
// Returns the hook it replaces; NULL restores the system clock. The hook must
// outlive every thread that may still sleep or wait on it.
ClockHook* SetClockHook(ClockHook* hook);

// ---- Events and waits ----

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Events live in the handle table (CloseHandle, platform/file.h, ends them). The table never
// gives a value out twice, so a handle used after its close fails
// (ERROR_INVALID_HANDLE) instead of reaching another object. A name is not
// supported: a named event fails with ERROR_NOT_SUPPORTED.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Waits on an event or a thread. WAIT_OBJECT_0 when it is signalled (an
// auto-reset event is reset by the wait that takes it), WAIT_TIMEOUT when the
// time-out passed first, WAIT_FAILED (ERROR_INVALID_HANDLE) for a handle that
// is not a waitable object.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
void GetSystemTime(SYSTEMTIME* st);
// UTC, in 100 ns units since 1 January 1601. FALSE for an invalid date.
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
void GetSystemTimeAsFileTime(FILETIME* ft);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

VNF_PLATFORM_END_EXPORTS

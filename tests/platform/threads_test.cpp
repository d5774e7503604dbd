#include <gtest/gtest.h>

#include <atomic>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace {

struct Work {
  HANDLE go;
  std::atomic<DWORD> id{0};
  std::atomic<bool> went{false};  // the thread's last touch of the work
};

DWORD WaitForGo(void* parameter) {
  Work* work = static_cast<Work*>(parameter);
  work->id = GetCurrentThreadId();
  WaitForSingleObject(work->go, INFINITE);
  work->went = true;
  return 42;
}

TEST(Threads, HandleIsSignalledWhenTheRoutineReturns) {
  Work work;
  work.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGo, &work, 0, &id);
  ASSERT_NE(nullptr, thread);
  EXPECT_NE(0u, id);
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 20));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(STILL_ACTIVE, code);
  SetEvent(work.go);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  EXPECT_EQ(id, work.id.load());
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(42u, code);
  // A finished thread stays signalled for every later wait.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(thread, 0));
  CloseHandle(work.go);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  Work work;
  work.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForGo, &work, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_TRUE(CloseHandle(thread));
  while (work.id.load() == 0) Sleep(1);
  SetEvent(work.go);
  // The thread still runs and sees the event; the work outlives its use.
  while (!work.went.load()) Sleep(1);
  CloseHandle(work.go);
}

TEST(Threads, RefusesWhatItCannotDo) {
  SetLastError(0);
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, WaitForGo, nullptr, 4 /* suspended */, nullptr));
}

// A slot's values are each thread's own; a thread that ends hands its value,
// and only a value that is set, to the callback, and a freed slot calls it no
// more.
std::atomic<int> g_released{0};
void CountRelease(void* value) { g_released += *static_cast<int*>(value); }

struct SlotWork {
  DWORD slot;
  int value;
  bool set;
  void* seenBefore = &seenBefore;
  void* seenAfter = nullptr;
};

DWORD UseSlot(void* parameter) {
  SlotWork* work = static_cast<SlotWork*>(parameter);
  work->seenBefore = FlsGetValue(work->slot);
  if (work->set && FlsSetValue(work->slot, &work->value)) work->seenAfter = FlsGetValue(work->slot);
  return 0;
}

void RunOnThread(SlotWork* work) {
  HANDLE thread = CreateThread(nullptr, 0, UseSlot, work, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
}

TEST(Threads, SlotValuesAreReleasedWhenTheirThreadEnds) {
  g_released = 0;
  const DWORD slot = FlsAlloc(CountRelease);
  ASSERT_NE(FLS_OUT_OF_INDEXES, slot);
  int mine = 1000;
  ASSERT_TRUE(FlsSetValue(slot, &mine));
  SlotWork setting{slot, 5, true};
  SlotWork leaving{slot, 7, false};
  RunOnThread(&setting);
  RunOnThread(&leaving);
  // Each thread began without a value; only the one that set it released it.
  EXPECT_EQ(nullptr, setting.seenBefore);
  EXPECT_EQ(&setting.value, setting.seenAfter);
  EXPECT_EQ(nullptr, leaving.seenBefore);
  EXPECT_EQ(5, g_released.load());
  EXPECT_EQ(&mine, FlsGetValue(slot));
  EXPECT_TRUE(FlsFree(slot));
  SlotWork late{slot, 11, true};
  RunOnThread(&late);
  EXPECT_EQ(5, g_released.load());
}

TEST(Threads, SlotCallsRefuseAnIndexNotGiven) {
  SetLastError(0);
  EXPECT_FALSE(FlsSetValue(FLS_OUT_OF_INDEXES, nullptr));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(nullptr, FlsGetValue(FLS_OUT_OF_INDEXES));
  EXPECT_FALSE(FlsFree(FLS_OUT_OF_INDEXES));
}

}  // namespace

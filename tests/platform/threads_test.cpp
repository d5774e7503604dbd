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

}  // namespace

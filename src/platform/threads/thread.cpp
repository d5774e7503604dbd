/*
 * CreateThread and GetExitCodeThread run on std::thread, with a waitable object that records the
 * new thread's id and its routine's result. CreateThread starts a detached thread that shares
 * ownership of a ThreadObject. It waits until that thread has published its id, then returns a
 * handle to the object. When the routine returns, the thread stores the exit code and marks the
 * object finished, which makes it signalled. Until then, GetExitCodeThread reads STILL_ACTIVE.
 */
#include <system_error>
#include <thread>

#include "platform/debug.h"
#include "platform/handles/kernel_object.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace vnplatform {
namespace {

// The thread's own reference keeps the object alive after its handle is
// closed, so the routine's end can always be recorded.
class ThreadObject : public WaitableObject {
 public:
  void Started(DWORD id) {
    Update([this, id] { id_ = id; });
  }
  void Finished(DWORD exitCode) {
    Update([this, exitCode] {
      exitCode_ = exitCode;
      finished_ = true;
    });
  }
  DWORD WaitForId() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An id of 0 means the thread has not reached Started yet.
    started_.wait(lock, [this] { return id_ != 0; });
    return id_;
  }
  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_ ? exitCode_ : STILL_ACTIVE;
  }
  void NotifyStarted() { started_.notify_all(); }

 protected:
  bool IsSignalledLocked() const override { return finished_; }

 private:
  std::condition_variable started_;
  DWORD id_ = 0;
  DWORD exitCode_ = 0;
  bool finished_ = false;
};

}  // namespace
}  // namespace vnplatform

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (start == nullptr || creationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<vnplatform::ThreadObject>();
  try {
    std::thread([object, start, parameter] {
      object->Started(GetCurrentThreadId());
      object->NotifyStarted();
      object->Finished(start(parameter));
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Blocks until the new thread has stored its id, so *threadId is filled before the handle is
  // returned.
  DWORD id = object->WaitForId();
  if (threadId != nullptr) *threadId = id;
  SetLastError(ERROR_SUCCESS);
  return vnplatform::InsertHandle(object);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto object = vnplatform::LookupHandleAs<vnplatform::ThreadObject>(thread);
  if (object == nullptr || exitCode == nullptr) {
    SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

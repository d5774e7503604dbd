/*
 * Implements waiting on any handle-table object derived from WaitableObject. Wait blocks on the
 * object's condition variable until it reports itself signalled, then lets it consume the signal
 * in TakeLocked under the same lock.
 */
#include <chrono>

#include "platform/debug.h"
#include "platform/file/kernel_object.h"
#include "platform/sync.h"
#include "platform/sync/clock_hook.h"

namespace vnplatform {

bool WaitableObject::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto signalled = [this] { return IsSignalledLocked(); };
  ClockHook* hook = CurrentClockHook();
  if (milliseconds == INFINITE) {
    changed_.wait(lock, signalled);
  } else if (hook == nullptr) {
    if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled)) return false;
  } else {
    // Under a hook the time-out is measured on the hook's clock; unsigned subtraction keeps
    // elapsed right across a wrap of the tick count.
    const DWORD start = hook->TickCount();
    for (;;) {
      if (changed_.wait_for(lock, std::chrono::milliseconds(1), signalled)) break;
      DWORD elapsed = hook->TickCount() - start;
      if (elapsed >= milliseconds) return false;
      // For a 25 ms time-out and a hook that advances exactly as asked, the steps are 10, 10 and
      // 5.
      DWORD step = milliseconds - elapsed < kHookedWaitStep ? milliseconds - elapsed : kHookedWaitStep;
      // The hook may run other work of the test (a device answering); it
      // must not find this object locked.
      lock.unlock();
      hook->Sleep(step);
      lock.lock();
    }
  }
  TakeLocked();
  return true;
}

}  // namespace vnplatform

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  auto waitable = vnplatform::LookupHandleAs<vnplatform::WaitableObject>(object);
  if (waitable == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return waitable->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

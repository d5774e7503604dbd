/*
 * Implements events as waitable objects in the handle table: an EventObject holds one signalled
 * flag, SetEvent and ResetEvent find it by handle and change the flag, and a successful wait
 * consumes the signal only for auto-reset events.
 */
#include "platform/debug.h"
#include "platform/handles/kernel_object.h"
#include "platform/sync.h"

namespace vnplatform {
namespace {

class EventObject : public WaitableObject {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void Set() {
    Update([this] { signalled_ = true; });
  }
  void Reset() {
    Update([this] { signalled_ = false; });
  }

 protected:
  bool IsSignalledLocked() const override { return signalled_; }
  void TakeLocked() override {
    // Runs under the object's lock after a wait succeeds, so of several waiters on an auto-reset
    // event only the first to take the lock sees it signalled.
    if (!manualReset_) signalled_ = false;
  }

 private:
  const bool manualReset_;
  bool signalled_;
};

}  // namespace
}  // namespace vnplatform

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, const char* name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HANDLE event = vnplatform::InsertHandle(std::make_shared<vnplatform::EventObject>(manualReset != FALSE,
                                                                                    initialState != FALSE));
  SetLastError(ERROR_SUCCESS);
  return event;
}

namespace {

template <class Change>
BOOL OnEvent(HANDLE event, Change change) {
  auto object = vnplatform::LookupHandleAs<vnplatform::EventObject>(event);
  // Any handle the lookup cannot resolve to an event fails with ERROR_INVALID_HANDLE.
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  change(*object);
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) {
  return OnEvent(event, [](vnplatform::EventObject& e) { e.Set(); });
}

BOOL ResetEvent(HANDLE event) {
  return OnEvent(event, [](vnplatform::EventObject& e) { e.Reset(); });
}

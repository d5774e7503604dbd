// A stand-in for a shared device: counts the closes it receives, and may
// raise a structured exception from Close as a broken driver would.
#pragma once

#include <atomic>

#include "platform/exception.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "services/obrant/input3d/iinput_device.h"
#include "services/obrant/input3d/service_object_count.h"

namespace vnf_test {

class CountingDevice : public IInputDevice {
 public:
  std::atomic<int> closes{0};
  bool raiseOnClose = false;

  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Open(ULONG, ULONG) override { return S_OK; }
  HRESULT Close() override {
    ++closes;
    if (raiseOnClose) RaiseException(0xC0000005u, 0, 0, nullptr);
    return S_OK;
  }
  HRESULT GetProperty(ULONG, void*) override { return E_NOTIMPL; }
  HRESULT SetProperty(ULONG, const void*) override { return E_NOTIMPL; }
  ULONG GetNewData() override { return 0; }
  HRESULT SetNewData(ULONG) override { return S_OK; }
  HRESULT SetThreadState(ULONG) override { return S_OK; }
  HRESULT ReadReport(InputReport*) override { return S_OK; }
  ULONG Reserved1(ULONG_PTR) override { return 0; }
  HRESULT Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
  HRESULT Reserved3(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
};

// Puts device in the shared slot with one user and a wait handle that is
// already signalled; the slot is emptied again on scope exit.
class SharedSlotFixture {
 public:
  explicit SharedSlotFixture(IInputDevice* device, LONG users = 1) {
    event_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    SharedInputDevice() = SharedInputDeviceSlot{device, users, 1, event_};
  }
  ~SharedSlotFixture() {
    SharedInputDevice() = SharedInputDeviceSlot{};
    CloseHandle(event_);
  }
  SharedSlotFixture(const SharedSlotFixture&) = delete;
  SharedSlotFixture& operator=(const SharedSlotFixture&) = delete;

 private:
  HANDLE event_;
};

// Brings the module-wide count back to 0 (each test runs in a process of its
// own, but a test may leave objects counted).
inline void DrainServiceObjects() {
  while (ServiceObjectCount() > 0) ReleaseServiceObject();
}

}  // namespace vnf_test

#include "services/obrant/input3d/service_object_count.h"

#include "platform/exception.h"
#include "platform/sync.h"
#include "services/obrant/input3d/iinput_device.h"

namespace {

constexpr DWORD kSharedDeviceWaitMs = 5000;

LONG volatile g_serviceObjects = 0;
SharedInputDeviceSlot g_sharedDevice = {};

}  // namespace

void AddServiceObject() { InterlockedIncrement(&g_serviceObjects); }

void ReleaseServiceObject() {
  // The test for "above 0" and the decrement are one step, so two releases
  // racing at 1 cannot take the count below 0.
  LONG count = __atomic_load_n(&g_serviceObjects, __ATOMIC_SEQ_CST);
  while (count > 0) {
    LONG seen = InterlockedCompareExchange(&g_serviceObjects, count - 1, count);
    if (seen == count) {
      --count;
      break;
    }
    count = seen;
  }
  if (count == 0) ReleaseSharedInputDevice();
}

void ReleaseSharedInputDevice() {
  SharedInputDeviceSlot& slot = g_sharedDevice;
  IInputDevice* device = static_cast<IInputDevice*>(
      __atomic_load_n(reinterpret_cast<void* volatile*>(&slot.device), __ATOMIC_SEQ_CST));
  if (slot.waitHandle == nullptr || slot.active == 0 || device == nullptr) return;
  WaitForSingleObject(slot.waitHandle, kSharedDeviceWaitMs);
  if (InterlockedDecrement(&slot.userCount) != 0) return;
  // Only the release that took the last user gets here; it takes the device
  // out of the slot before closing it.
  device = static_cast<IInputDevice*>(
      InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&slot.device), nullptr));
  if (device == nullptr) return;
  try {
    device->Close();
  } catch (const StructuredException&) {
  }
}

LONG ServiceObjectCount() { return __atomic_load_n(&g_serviceObjects, __ATOMIC_SEQ_CST); }
SharedInputDeviceSlot& SharedInputDevice() { return g_sharedDevice; }

/*
 * Keeps one atomically swapped driver pointer per device type, indexed by the type value itself.
 */
#include "services/obrant/input3d/input_driver.h"

#include <atomic>

#include "services/obrant/input3d/input_device_types.h"

namespace {
std::atomic<const InputDriver*> g_drivers[kInputDeviceTypeCount];
}  // namespace

const InputDriver* FindInputDriver(ULONG deviceType) {
  // A type of kInputDeviceTypeCount or more has no slot and gets NULL.
  return deviceType < kInputDeviceTypeCount ? g_drivers[deviceType].load() : nullptr;
}

const InputDriver* SetInputDriver(ULONG deviceType, const InputDriver* driver) {
  return deviceType < kInputDeviceTypeCount ? g_drivers[deviceType].exchange(driver) : nullptr;
}

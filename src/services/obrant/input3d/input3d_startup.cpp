/*
 * Lists the 3D input start-up steps in order: reading the port mask and Spaceball settings,
 * installing one driver per device type into the shared driver table, then making the static input
 * device. The driver and device steps carry a second function that removes what the first
 * installed.
 */
#include "services/obrant/input3d/input3d_startup.h"

#include <iterator>

#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/input_driver.h"
#include "services/obrant/input3d/joystick_driver.h"
#include "services/obrant/input3d/magellan_driver.h"
#include "services/obrant/input3d/null_input_driver.h"
#include "services/obrant/input3d/serial_link.h"
#include "services/obrant/input3d/spaceball_driver.h"

namespace {

struct DriverRow {
  ULONG deviceType;
  const InputDriver* driver;
};
const DriverRow kDrivers[] = {
    {kInputDeviceSpaceball, &kSpaceballDriver},
    {kInputDeviceMagellan, &kMagellanDriver},
    {kInputDeviceNull, &kNullInputDriver},
    {kInputDeviceJoystick, &kJoystickDriver},
};

void InstallInputDrivers() {
  for (const DriverRow& row : kDrivers) SetInputDriver(row.deviceType, row.driver);
}

void RemoveInputDrivers() {
  // Clears every type the table installed, so FindInputDriver answers NULL for them and Open
  // starts no worker.
  for (const DriverRow& row : kDrivers) SetInputDriver(row.deviceType, nullptr);
}

// CreateStaticInputDevice returns nothing and allocates with nothrow new, so a non-NULL device is
// the only sign that the step worked.
bool StaticInputDeviceMade() { return StaticInputDevice() != nullptr; }

const StartupStep kInput3dSteps[] = {
    {"3D input port mask", ReadPortMaskSetting, nullptr},
    {"Spaceball settings", ReadSpaceballSettings, nullptr},
    {"3D input drivers", InstallInputDrivers, RemoveInputDrivers},
    {"static input device", CreateStaticInputDevice, DestroyStaticInputDevice, StaticInputDeviceMade},
};

}  // namespace

const StartupStepList kInput3dStartup = {"3D input", kInput3dSteps, std::size(kInput3dSteps)};

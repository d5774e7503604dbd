// The values that the 3D input layer shares between the serial link, the
// device object and the drivers.
#pragma once

#include "platform/win_types.h"

// The device type argument of IInputDevice::Open.
enum InputDeviceType : ULONG {
  kInputDeviceNone = 0,
  kInputDeviceProbe = 1,      // probe the port for a serial device
  kInputDeviceSpaceball = 2,  // Spaceball or SpaceOrb
  kInputDeviceMagellan = 3,
  kInputDeviceNull = 4,
  kInputDeviceJoystick = 7,
};
constexpr ULONG kInputDeviceTypeCount = 8;

// The port index argument of IInputDevice::Open.
constexpr int kPortIndexAutoProbe = 1;

// Inside the platform layer only: the scripted joystick that joyGetDevCapsA
// and joyGetPosEx ask in place of the devices (NULL: the devices).
#pragma once

#include "platform/testing.h"

namespace vnplatform {

JoystickHook* CurrentJoystickHook();

}  // namespace vnplatform

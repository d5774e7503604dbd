// The joystick device: reads a joystick of the multimedia joystick
// interface (port index 11 the second, every other index the first) into
// the incoming report. It never touches the port Open may have opened.
#pragma once

#include "services/obrant/input3d/input_device_context.h"
#include "services/obrant/input3d/input_driver.h"

// The port index that selects the second joystick.
constexpr ULONG kSecondJoystickPortIndex = 11;

// Sets translation and rotation on (gains and scales stay as Open set
// them), then starts JoystickThread.
HANDLE JoystickStart(InputDeviceContext* context);
// Takes the joystick's capabilities (and its name as the device's), then
// polls it every poll interval.
DWORD JoystickThread(void* context);
// One sample: positions mapped on the capabilities' ranges (an axis of
// range 0 gives 0), buttons as the joystick gives them, new-data set when
// the sample has motion.
void JoystickPoll(InputDeviceContext* context);

extern const InputDriver kJoystickDriver;

// The table of 3D input drivers by device type, through which Open starts a
// device, ProbeDevice probes a port and the serial worker and DeviceBeep
// talk to the device. A driver fills the entries it has; an empty entry does
// nothing (a type without a start function starts no worker).
#pragma once

#include "platform/win_types.h"

struct InputDeviceContext;
struct InputReport;

struct InputDriver {
  // Sets the thread state to 0 and the driver's flags, gains and scales, then
  // runs the common start protocol (StartInputWorker). Returns the worker.
  HANDLE (*start)(InputDeviceContext* context);
  // TRUE when the device answers on the port. reset and waitMs are the
  // Spaceball family's: whether to reset it first, and the pause before.
  BOOL (*probe)(HANDLE port, BOOL reset, ULONG waitMs);
  // The serial worker's initialisation of a device, under the device lock;
  // name is the device's 260-character name field.
  BOOL (*init)(HANDLE port, char* name);
  // Reads one packet into report; TRUE when one was decoded. Key packets go
  // to HandleDeviceButtons on the way.
  BOOL (*readPacket)(InputDeviceContext* context, InputReport* report);
  BOOL (*beep)(HANDLE port, int count);
};

// NULL for a type without a driver.
const InputDriver* FindInputDriver(ULONG deviceType);
// Installs the driver of a type (NULL removes it) and returns the one it
// replaces. The drivers install themselves at start-up; tests install theirs
// before they open a device.
const InputDriver* SetInputDriver(ULONG deviceType, const InputDriver* driver);

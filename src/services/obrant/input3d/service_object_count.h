// The module-wide count of live service objects (display style libraries,
// their enumerators and 3D input device objects). When it falls to zero the
// shared 3D input device is closed, the one resource that outlives them all.
#pragma once

#include "platform/win_types.h"

struct IInputDevice;

// The shared device slot. Nothing in the module fills it; the release of the
// last service object empties it.
struct SharedInputDeviceSlot {
  IInputDevice* device;
  LONG userCount;
  ULONG active;
  HANDLE waitHandle;
};

void AddServiceObject();
// Subtracts 1 while the count is above 0; when the count is then 0 (also when
// it already was) calls ReleaseSharedInputDevice.
void ReleaseServiceObject();
// Does nothing unless the slot's wait handle, active flag and device are all
// set. Otherwise waits up to 5 s on the handle, takes one user off, and when
// that was the last user closes the device (a structured exception it raises
// is dropped) and clears the slot's device.
void ReleaseSharedInputDevice();

// For tests and for whoever will share a device.
LONG ServiceObjectCount();
SharedInputDeviceSlot& SharedInputDevice();

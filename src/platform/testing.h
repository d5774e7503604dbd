// The platform's test hooks: what the tests of every layer use to make the
// platform fail on purpose. The system's own code never includes this header
// (scripts/check_port.py refuses it outside the platform).
#pragma once

#include "platform/export.h"
#include "platform/joystick.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// ---- Fault injection ----
enum PlatformFault {
  FAULT_HEAP_ALLOC,       // HeapAlloc and HeapReAlloc, on every heap
  FAULT_CREATE_MAPPING,   // CreateFileMappingA
  FAULT_MAP_VIEW,         // MapViewOfFileEx and MapViewOfFile
};
// The next `skip` calls behave normally, then `count` calls fail as if memory
// ran out (count -1: every later call). SetPlatformFault(f, 0, 0) ends it.
void SetPlatformFault(PlatformFault fault, LONG skip, LONG count);

// ---- Registry ----
// Marks an existing key as one the user may read but not change, as an access
// control list would: opening it for any write right then fails with
// ERROR_ACCESS_DENIED. The mark is saved in the file ("readonly").
LONG RegSetKeyReadOnlyForTests(HKEY key, LPCSTR subKey, BOOL readOnly);

// ---- Joysticks ----
// A scripted joystick: while installed, joyGetDevCapsA and joyGetPosEx ask
// the hook (after their own argument checks) instead of the devices.
class JoystickHook {
 public:
  virtual MMRESULT GetDevCaps(UINT id, JOYCAPSA* caps) = 0;
  virtual MMRESULT GetPosEx(UINT id, JOYINFOEX* info) = 0;

 protected:
  ~JoystickHook() = default;
};
// Returns the hook it replaces; NULL restores the devices.
JoystickHook* SetJoystickHook(JoystickHook* hook);

VNF_PLATFORM_END_EXPORTS

// The platform's test hooks: what the tests of every layer use to make the
// platform fail on purpose or run on a scripted clock or joystick. The system's
// own code never includes this header (scripts/check_port.py refuses it
// outside the platform), and only the tests' copy of the library defines the
// functions it declares: the installed libvnplatform exports none of them
// (src/platform/README.md, "Test hooks").
#pragma once

#include "platform/export.h"
#include "platform/joystick.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// ---- Fault injection ----
enum PlatformFault {
  FAULT_HEAP_ALLOC,       // HeapAlloc, and HeapReAlloc of a block that grows, on every heap
  FAULT_CREATE_MAPPING,   // CreateFileMappingA
  FAULT_MAP_VIEW,         // MapViewOfFileEx and MapViewOfFile
};
// The next `skip` calls behave normally, then `count` calls fail as if memory
// ran out (count -1: every later call). SetPlatformFault(f, 0, 0) ends it.
void SetPlatformFault(PlatformFault fault, LONG skip, LONG count);

// ---- Allocation faults ----
// One plan over every allocation, whatever allocator makes it: the heaps
// (HeapAlloc, and every HeapReAlloc, also one that keeps a block's size, as
// taking a kept block buffer again does), sections and their views
// (CreateFileMappingA, MapViewOfFileEx), task memory (the C runtime blocks
// of the services among them), BSTRs and SAFEARRAYs, and every allocator
// outside the platform that asks AllocationFails (a test's operator new).
// The next `skip` allocations succeed, then `count` fail as if memory ran
// out (count -1: every later one). SetAllocationFault(0, 0) ends it. The plan is apart from
// SetPlatformFault's: an allocation fails when either says so.
void SetAllocationFault(LONG skip, LONG count);
// What is left of the plan: the allocations still to succeed before the
// first failure, and the failures still to come (0 once it is spent).
void GetAllocationFault(LONG* skip, LONG* count);
// Counts one allocation of an allocator outside the platform against the
// plan: TRUE when it is to fail.
BOOL AllocationFails();

// ---- File I/O faults ----
// The kinds of call by which the platform reaches the file system.
enum IoCall {
  IO_OPEN,      // opening or creating a file, a temporary file among them
  IO_READ,      // read and pread
  IO_WRITE,     // write and pwrite
  IO_SIZE,      // fstat: a file's size, times and identity
  IO_TRUNCATE,  // setting a file's size, or reserving its space
  IO_SYNC,      // fsync of a file or a folder
  IO_RENAME,    // rename, and a link that gives a file its name
  IO_UNLINK,
  IO_MODE,      // setting a file's permission bits
};
// What a failing read or write does instead of failing with an errno value:
// it moves only part of what was asked (half, at least one byte), as a
// signal or a full pipe may make it. Other calls go through.
enum { IO_SHORT_TRANSFER = -1 };
// The next `skip` calls of the kind go through, then `count` calls (-1:
// every later one) fail with `error`, an errno value (ENOSPC, EIO, EINTR,
// ...) or IO_SHORT_TRANSFER, without reaching the file. A failing call
// counts whichever file it is for. SetIoFault(call, 0, 0, 0) ends it.
void SetIoFault(IoCall call, LONG skip, LONG count, int error);
// The calls of the kind that failed since its fault was set: 0 once an
// operation makes no call past the skipped ones, which ends a sweep over k.
LONG IoFaultsTaken(IoCall call);
// The next `skip` calls of the kind go through, then the call after them
// ends the process with SIGKILL before it reaches the file, as a kill at
// that instant would: what a killed writer leaves, tested in a child
// process at chosen points rather than at moments a timer picks. Apart from
// SetIoFault's plan for the kind, which the calls before the stop still
// meet. A negative skip ends it.
void SetIoStop(IoCall call, LONG skip);

// ---- Registry ----
// Marks an existing key as one the user may read but not change, as an access
// control list would: opening it for any write right then fails with
// ERROR_ACCESS_DENIED. The mark is saved in the file ("readonly").
LONG RegSetKeyReadOnlyForTests(HKEY key, LPCSTR subKey, BOOL readOnly);
// The changes whose save failed that the registry keeps, to apply them over
// the file at every load until a save succeeds: one for each value and key
// they change, the latest change of each.
DWORD RegUnsavedChangeCountForTests();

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

// ---- Clock ----
// A stand-in for the system clock, so that protocols made of pauses of whole
// seconds can run at once under test. While a hook is set, GetTickCount gives
// its time, Sleep calls its Sleep, and a timed wait measures its time-out on
// it: the wait looks at its object every millisecond of real time and then
// lets the hook's clock run on by up to kHookedWaitStep milliseconds.
class ClockHook {
 public:
  virtual DWORD TickCount() = 0;
  virtual void Sleep(DWORD milliseconds) = 0;

 protected:
  ~ClockHook() = default;
};
constexpr DWORD kHookedWaitStep = 10;
// Returns the hook it replaces; NULL restores the system clock. The hook must
// outlive every thread that may still sleep or wait on it.
ClockHook* SetClockHook(ClockHook* hook);

VNF_PLATFORM_END_EXPORTS

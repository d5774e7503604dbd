// The part of an InputDevice that its driver and its worker thread work on,
// and the operations the drivers share.
#pragma once

#include "platform/joystick.h"
#include "platform/sync.h"
#include "services/obrant/input3d/iinput_device.h"

// The worker's state word. Every other value only makes the worker signal
// its init event and wait a poll interval.
enum InputThreadState : ULONG {
  StateInit = 0,
  StateStop = 1,
  StatePoll = 2,
  StateReinit = 3,
  StateBeepOnce = 7,
  StateBeepTwice = 8,
  StateFlush = 9,
};

// The device's flags word. The serial drivers clear bit 0 and set bit 1 when
// they start; nothing reads those two.
constexpr ULONG kInputTranslation = 0x10;
constexpr ULONG kInputRotation = 0x20;
constexpr ULONG kInputDominantAxis = 0x40;

// 296 bytes that a client reads and writes whole; only the six axis scales
// (tx, ty, tz, rx, ry, rz) mean anything here, the rest is carried.
struct InputPropertyBlock {
  BYTE leading[152];
  double scales[6];
  BYTE trailing[96];
};
static_assert(sizeof(InputPropertyBlock) == 296, "clients copy the block at its stored size");

// The rotations of the drivers' reports are fractions of a half turn.
constexpr double kInputPi = 3.14159265358979323846;

constexpr ULONG kNoJoystick = 0xFFFFFF;
constexpr size_t kInputDeviceNameSize = 260;
// The longest packet line the serial drivers assemble; a longer one is
// dropped.
constexpr size_t kInputLineSize = 32;

struct InputDeviceContext {
  IInputDevice* device;
  ULONG threadState;
  HANDLE initEvent;  // auto-reset, made by Open
  HANDLE thread;
  DWORD threadId;
  // The device lock, between the worker and the client's calls: the state
  // word, the reports, the properties and the other fields the two share are
  // read and written under it. It is recursive: a driver's button handling
  // may take it again inside the worker's hold.
  CRITICAL_SECTION lock;
  InputReport current;
  InputReport previous;
  InputReport incoming;
  double gains[6];  // tx ty tz rx ry rz
  InputPropertyBlock properties;
  JOYCAPSA joystickCaps;
  ULONG joystickId;
  ULONG portIndex;
  ULONG deviceType;
  char deviceName[kInputDeviceNameSize];
  HANDLE port;
  ULONG flags;
  ULONG pollInterval;  // milliseconds
  ULONG previousButtons;
  ULONG newData;
  // The packet line the serial driver is assembling, per device, so that
  // two devices never share one and a closed device's partial line never
  // reaches the next Open (the drivers' start empties it).
  BYTE line[kInputLineSize];
  ULONG lineLength;
};

// TRUE when any of the six motion values or the six reserved values has a
// magnitude strictly above 1e-10.
BOOL ReportHasMotion(const InputReport* report);
// On the current report: masks translation and rotation by the flags, keeps
// only the dominant axis when asked, then scales each value by its scale and
// gain.
void ApplyReportFilters(InputDeviceContext* context);
// Keeps the largest of |tx|, |ty|, |tz|, |rz|, |rx|, |ry| (visited in that
// order, a tie keeping the earlier) and zeroes the other five.
void DominantAxisFilter(InputReport* report);
// The actions of newly pressed device buttons: translation, rotation and
// dominant-axis toggles, halving and doubling the scales, a reset; each with
// its beeps. Writes the tx scale to the render setting InputDeviceScale.
void HandleDeviceButtons(InputDeviceContext* context, ULONG buttons);
// Beeps through the driver of the Spaceball family or the Magellan on the
// device's port; other types do nothing.
void DeviceBeep(InputDeviceContext* context, int count);

// The common start protocol: creates the worker with the context as its
// argument, waits for its first init signal without a time limit and returns
// the thread handle (NULL when no thread could be made).
HANDLE StartInputWorker(InputDeviceContext* context, DWORD (*worker)(void* context));
// The worker's own changes of state never replace a client's stop request.
void SetStateUnlessStopped(InputDeviceContext* context, ULONG state);
ULONG CurrentThreadState(InputDeviceContext* context);
// Sleeps the poll interval, or defaultMs when the interval is 0.
void PausePollInterval(InputDeviceContext* context, ULONG defaultMs);
// The worker of the serial drivers, which supply its init, packet reader and
// beep through the driver table.
DWORD SerialInputWorker(void* context);
// The start of a serial driver: under the device lock the worker state Init,
// flags bit 0 cleared and 0x32 set, the driver's six gains, every scale from
// the render setting InputDeviceScale and no line begun; then worker, started
// by the common protocol.
HANDLE StartSerialInputWorker(InputDeviceContext* context, const double* gains, DWORD (*worker)(void* context));
// Every worker's last call: signals the init event it was started with and
// lets the device go. Nothing of the context may be touched afterwards.
void EndInputWorker(InputDeviceContext* context, HANDLE initEvent);

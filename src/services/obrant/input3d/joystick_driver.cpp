/*
 * Drives a joystick read through the multimedia joystick calls. JoystickStart turns translation
 * and rotation on and starts JoystickThread. On Init or Reinit the thread stores the device's id,
 * capabilities and name in the context, moves to Poll and signals the init event. It then calls
 * JoystickPoll once per interval. JoystickPoll queries the positions outside the lock, then maps
 * them onto the capability ranges into the incoming report under context->lock.
 */
#include "services/obrant/input3d/joystick_driver.h"

#include <cstring>

#include "platform/joystick.h"
#include "platform/sync.h"

namespace {

constexpr ULONG kJoystickPollDefaultMs = 100;

// 2 x position / range, or none for an axis without a range. The minimum is
// not subtracted: the interface's minima are 0.
bool Fraction(DWORD position, UINT minimum, UINT maximum, double* fraction) {
  // A range of 0 would divide by zero, so such an axis reports no value and the callers below give
  // 0.
  const UINT range = maximum - minimum;
  if (range == 0) return false;
  *fraction = 2.0 * double(position) / double(range);
  return true;
}

double Rising(DWORD position, UINT minimum, UINT maximum) {
  double f;
  // Maps 0..range onto -1..+1. With range 65535, position 0 gives -1, 32767 gives about 0 and
  // 65535 gives +1.
  return Fraction(position, minimum, maximum, &f) ? f - 1.0 : 0.0;
}

double Falling(DWORD position, UINT minimum, UINT maximum) {
  double f;
  // The mirror of Rising: position 0 gives +1 and the full range gives -1.
  return Fraction(position, minimum, maximum, &f) ? 1.0 - f : 0.0;
}

void TakeCapabilities(InputDeviceContext* context) {
  const UINT id = context->portIndex == kSecondJoystickPortIndex ? JOYSTICKID2 : JOYSTICKID1;
  JOYCAPSA caps;
  std::memset(&caps, 0, sizeof caps);
  // The query runs before the lock is taken, so the lock is not held during the driver call. When
  // the query fails, the earlier capabilities and name stay.
  const bool known = joyGetDevCapsA(id, &caps, sizeof caps) == JOYERR_NOERROR;
  CriticalSectionLock lock(&context->lock);
  context->joystickId = id;
  if (known) {
    context->joystickCaps = caps;
    std::memcpy(context->deviceName, caps.szPname, sizeof caps.szPname);
    context->deviceName[sizeof caps.szPname - 1] = '\0';
  }
}

}  // namespace

HANDLE JoystickStart(InputDeviceContext* context) {
  {
    CriticalSectionLock lock(&context->lock);
    context->threadState = StateInit;
    context->flags |= kInputTranslation | kInputRotation;
  }
  return StartInputWorker(context, JoystickThread);
}

DWORD JoystickThread(void* parameter) {
  InputDeviceContext* context = static_cast<InputDeviceContext*>(parameter);
  HANDLE initEvent;
  {
    CriticalSectionLock lock(&context->lock);
    initEvent = context->initEvent;
    // Until Init stores a real id, Poll sees kNoJoystick and skips the read.
    context->joystickId = kNoJoystick;
  }
  for (;;) {
    const ULONG state = CurrentThreadState(context);
    if (state == StateStop) break;
    switch (state) {
      case StateInit:
      case StateReinit:
        // A joystick that cannot be queried still polls: its reports carry
        // the values of zero positions.
        TakeCapabilities(context);
        // The init event is set only after the state change, so a waiter finds Poll (or a stop
        // that came first) already in place.
        SetStateUnlessStopped(context, StatePoll);
        SetEvent(initEvent);
        break;
      case StatePoll: {
        ULONG id;
        {
          CriticalSectionLock lock(&context->lock);
          id = context->joystickId;
        }
        if (id != kNoJoystick) JoystickPoll(context);
        PausePollInterval(context, kJoystickPollDefaultMs);
        break;
      }
      default:
        SetEvent(initEvent);
        PausePollInterval(context, kJoystickPollDefaultMs);
        break;
    }
  }
  EndInputWorker(context, initEvent);
  return 0;
}

void JoystickPoll(InputDeviceContext* context) {
  ULONG id;
  {
    CriticalSectionLock lock(&context->lock);
    id = context->joystickId;
  }
  JOYINFOEX info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  // A failed query leaves the positions 0.
  joyGetPosEx(id, &info);
  CriticalSectionLock lock(&context->lock);
  const JOYCAPSA& c = context->joystickCaps;
  InputReport& report = context->incoming;
  report.buttons = info.dwButtons;
  // Cleared so that ReportHasMotion judges only the six axes read here.
  for (double& value : report.reservedValues) value = 0.0;
  report.tx = Rising(info.dwXpos, c.wXmin, c.wXmax);
  report.ty = Falling(info.dwYpos, c.wYmin, c.wYmax);
  report.tz = Falling(info.dwZpos, c.wZmin, c.wZmax);
  // Rotations come from the R, U and V axes: -1..+1 times kInputPi, so -pi..+pi.
  report.rx = Falling(info.dwRpos, c.wRmin, c.wRmax) * kInputPi;
  report.ry = Falling(info.dwUpos, c.wUmin, c.wUmax) * kInputPi;
  report.rz = Falling(info.dwVpos, c.wVmin, c.wVmax) * kInputPi;
  // Every poll sets or clears newData. A sample whose values are all within 1e-10 of 0 marks no
  // new data, and the time is stamped either way.
  context->newData = ReportHasMotion(&report);
  report.time = GetTickCount();
}

const InputDriver kJoystickDriver = {JoystickStart, nullptr, nullptr, nullptr, nullptr};

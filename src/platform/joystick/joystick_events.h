// The event records of a Linux joystick device, eight bytes each: a 32-bit
// time in milliseconds, a signed 16-bit value, a type byte (1 button, 2
// axis, with 0x80 set for the records that report the state at open) and
// the button or axis number. The state they leave is what joyGetPosEx
// reports.
#pragma once

#include <cstddef>

#include "platform/joystick.h"

namespace vnplatform {

constexpr int kJoystickAxes = 6;       // X, Y, Z, R, U, V
constexpr int kJoystickButtons = 32;   // the bits of the button mask
constexpr size_t kJoystickEventSize = 8;

class JoystickEvents {
 public:
  // Takes the bytes as they come; a record split between two reads is
  // completed by the next. Records of other types, axes above V and
  // buttons above 31 change nothing.
  void Feed(const BYTE* bytes, size_t count);
  // The positions (0 to 65535) and the button mask and count.
  void Report(JOYINFOEX* info) const;
  void Reset();

 private:
  void Apply(const BYTE* record);

  SHORT axes_[kJoystickAxes] = {};
  DWORD buttons_ = 0;
  BYTE partial_[kJoystickEventSize] = {};
  size_t partialCount_ = 0;
};

}  // namespace vnplatform

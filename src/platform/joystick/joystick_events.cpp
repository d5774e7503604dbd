/*
 * Turns the byte stream of a joystick device into the current axis values and button mask. Feed
 * joins eight-byte records across reads, Apply updates the state from each complete record, and
 * Report converts that state into what joyGetPosEx returns.
 */
#include "platform/joystick/joystick_events.h"

#include <cstring>

namespace vnplatform {

namespace {

constexpr BYTE kEventButton = 0x01;
constexpr BYTE kEventAxis = 0x02;
constexpr BYTE kEventInitial = 0x80;
// The device's values run from -32767 (or -32768) to 32767; the interface
// reports 0 to 65535.
constexpr LONG kAxisOffset = 32768;

}  // namespace

void JoystickEvents::Feed(const BYTE* bytes, size_t count) {
  while (count > 0) {
    // With 5 bytes held and 12 arriving, 3 complete the record, the next 8 form another, and 1
    // stays held.
    size_t take = kJoystickEventSize - partialCount_;
    if (take > count) take = count;
    std::memcpy(partial_ + partialCount_, bytes, take);
    partialCount_ += take;
    bytes += take;
    count -= take;
    if (partialCount_ == kJoystickEventSize) {
      Apply(partial_);
      partialCount_ = 0;
    }
  }
}

void JoystickEvents::Apply(const BYTE* record) {
  // Little-endian, as the devices of this machine write them.
  const SHORT value = SHORT(USHORT(record[4] | (record[5] << 8)));
  // Clearing the open-time flag lets state records update axes and buttons just as live ones do.
  const BYTE type = BYTE(record[6] & ~kEventInitial);
  const BYTE number = record[7];
  if (type == kEventAxis && number < kJoystickAxes) {
    axes_[number] = value;
  } else if (type == kEventButton && number < kJoystickButtons) {
    const DWORD bit = DWORD(1) << number;
    // Any nonzero value counts as pressed.
    buttons_ = value != 0 ? (buttons_ | bit) : (buttons_ & ~bit);
  }
}

void JoystickEvents::Report(JOYINFOEX* info) const {
  DWORD* positions[kJoystickAxes] = {&info->dwXpos, &info->dwYpos, &info->dwZpos,
                                     &info->dwRpos, &info->dwUpos, &info->dwVpos};
  // -32767 gives 1, 0 gives 32768 and 32767 gives 65535.
  for (int i = 0; i < kJoystickAxes; ++i) *positions[i] = DWORD(LONG(axes_[i]) + kAxisOffset);
  info->dwButtons = buttons_;
  info->dwButtonNumber = DWORD(__builtin_popcount(buttons_));
  info->dwPOV = 0xFFFF;  // centred: the devices report no point-of-view hat here
}

// Also drops a half-read record.
void JoystickEvents::Reset() { *this = JoystickEvents(); }

}  // namespace vnplatform

// A joystick the test scripts, installed for its scope in place of the
// devices: capabilities with limits 0 to a maximum per axis, and the
// positions and buttons the test sets.
#pragma once

#include <atomic>
#include <cstring>

#include "platform/joystick.h"
#include "platform/testing.h"

namespace vnf_test {

// Limits 0..axisMax on X, Y, Z, U and V, and 0..rudderMax on R.
inline JOYCAPSA StickCaps(UINT axisMax, UINT rudderMax) {
  JOYCAPSA caps;
  std::memset(&caps, 0, sizeof caps);
  std::strcpy(caps.szPname, "Scripted stick");
  caps.wXmax = caps.wYmax = caps.wZmax = caps.wUmax = caps.wVmax = axisMax;
  caps.wRmax = rudderMax;
  caps.wNumButtons = 4;
  return caps;
}

class ScriptedJoystick : public JoystickHook {
 public:
  ScriptedJoystick() : caps_(StickCaps(65535, 0)) { previous_ = SetJoystickHook(this); }
  ~ScriptedJoystick() { SetJoystickHook(previous_); }
  ScriptedJoystick(const ScriptedJoystick&) = delete;
  ScriptedJoystick& operator=(const ScriptedJoystick&) = delete;

  void SetPositions(DWORD position, DWORD buttons) {
    position_ = position;
    buttons_ = buttons;
    plugged_ = true;
  }
  void Unplug() { plugged_ = false; }

  MMRESULT GetDevCaps(UINT id, JOYCAPSA* caps) override {
    lastId_ = int(id);
    if (!plugged_) return JOYERR_UNPLUGGED;
    *caps = caps_;
    return JOYERR_NOERROR;
  }
  MMRESULT GetPosEx(UINT id, JOYINFOEX* info) override {
    lastId_ = int(id);
    ++polls_;
    if (!plugged_) return JOYERR_UNPLUGGED;
    info->dwXpos = info->dwYpos = info->dwZpos = info->dwRpos = info->dwUpos = info->dwVpos = position_;
    info->dwButtons = buttons_;
    return JOYERR_NOERROR;
  }

  int lastId() const { return lastId_; }
  int polls() const { return polls_; }

 private:
  JOYCAPSA caps_;
  std::atomic<DWORD> position_{32767};
  std::atomic<DWORD> buttons_{0};
  std::atomic<bool> plugged_{true};
  std::atomic<int> lastId_{-1};
  std::atomic<int> polls_{0};
  JoystickHook* previous_ = nullptr;
};

}  // namespace vnf_test

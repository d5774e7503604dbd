// joyGetDevCapsA and joyGetPosEx over the Linux joystick devices: each id
// keeps its device open between calls and drains the event records that
// arrived since the last one.
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/joystick.h"
#include "platform/joystick/joystick_events.h"
#include "platform/joystick/joystick_hook.h"

namespace {

// The ids index both the Device array and the names in Path, so callers check an id against this
// count first.
constexpr UINT kJoystickCount = 2;
// The maximum of every present axis, matching the 0 to 65535 that JoystickEvents reports.
constexpr DWORD kAxisMax = 65535;
// Polling period bounds in milliseconds, reported in wPeriodMin and wPeriodMax.
constexpr UINT kPeriodMin = 10;
constexpr UINT kPeriodMax = 1000;

// One per id, each with its own mutex, so calls on the two sticks never wait on each other. It
// keeps the descriptor, the path it came from and the state drained from it.
class JoystickDevice {
 public:
  explicit JoystickDevice(UINT id) : id_(id) {}
  ~JoystickDevice() { CloseDevice(); }

  MMRESULT Caps(JOYCAPSA* caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, so an unplugged device returns a zeroed record.
    std::memset(caps, 0, sizeof *caps);
    if (!Open()) return JOYERR_UNPLUGGED;
    // A path that is no joystick device (a pipe) refuses the queries: it
    // then counts as a full stick.
    unsigned char axes = vnplatform::kJoystickAxes;
    unsigned char buttons = vnplatform::kJoystickButtons;
    if (ioctl(fd_, JSIOCGAXES, &axes) < 0) axes = vnplatform::kJoystickAxes;
    if (ioctl(fd_, JSIOCGBUTTONS, &buttons) < 0) buttons = vnplatform::kJoystickButtons;
    // A device reporting more than 6 axes or 32 buttons is clipped to what the record and mask can
    // hold.
    if (axes > vnplatform::kJoystickAxes) axes = vnplatform::kJoystickAxes;
    if (buttons > vnplatform::kJoystickButtons) buttons = vnplatform::kJoystickButtons;
    char name[MAXPNAMELEN] = {};
    // The ioctl gets one byte less than the buffer, so the zeroed last byte stays a terminator; a
    // failure or an empty name gives "Joystick".
    if (ioctl(fd_, JSIOCGNAME(sizeof name - 1), name) < 0 || name[0] == '\0')
      std::strcpy(name, "Joystick");
    std::memcpy(caps->szPname, name, sizeof name);
    caps->szPname[MAXPNAMELEN - 1] = '\0';
    UINT* maxima[vnplatform::kJoystickAxes] = {&caps->wXmax, &caps->wYmax, &caps->wZmax,
                                               &caps->wRmax, &caps->wUmax, &caps->wVmax};
    // The minima stay 0; an axis the stick lacks has the range 0 to 0.
    for (int i = 0; i < axes; ++i) *maxima[i] = kAxisMax;
    // X and Y have no capability bit; each present axis from Z on adds its own, so a 4-axis stick
    // gets HASZ | HASR.
    const UINT hasAxis[vnplatform::kJoystickAxes] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
    for (int i = 0; i < axes; ++i) caps->wCaps |= hasAxis[i];
    caps->wNumButtons = buttons;
    caps->wMaxButtons = vnplatform::kJoystickButtons;
    caps->wNumAxes = axes;
    caps->wMaxAxes = vnplatform::kJoystickAxes;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return JOYERR_NOERROR;
  }

  MMRESULT Position(JOYINFOEX* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Draining on every call makes the report include all records up to now. A device that has
    // gone away answers unplugged and is opened again on the next call.
    if (!Open() || !Drain()) return JOYERR_UNPLUGGED;
    events_.Report(info);
    return JOYERR_NOERROR;
  }

 private:
  std::string Path() const {
    const char* names[kJoystickCount] = {"VNFACET_JOYSTICK_1", "VNFACET_JOYSTICK_2"};
    const char* defaults[kJoystickCount] = {"/dev/input/js0", "/dev/input/js1"};
    // The variable is read on every call, so changing it switches the device at the next call; an
    // empty value means no joystick.
    const char* path = std::getenv(names[id_]);
    return path != nullptr ? path : defaults[id_];
  }

  // Opens the device the id names now; a changed path opens the new one.
  bool Open() {
    std::string path = Path();
    // The same path already open is reused, so the state gathered so far carries on.
    if (fd_ >= 0 && path == path_) return true;
    // Closing also resets the event state, so a newly opened device starts with centred axes and
    // no buttons.
    CloseDevice();
    if (path.empty()) return false;
    // Non-blocking, so Drain's read returns EAGAIN when no record waits instead of holding up the
    // caller.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = path;
    return true;
  }

  void CloseDevice() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
    events_.Reset();
  }

  // Takes every record waiting. False when the device went away.
  bool Drain() {
    // Room for 64 records per read; a record cut at the buffer's end is kept by Feed until the
    // next read.
    BYTE buffer[64 * vnplatform::kJoystickEventSize];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        events_.Feed(buffer, size_t(got));
        continue;
      }
      // errno is looked at only when read returned -1; 0, a pipe whose writer closed, counts as no
      // more records and keeps the device open.
      if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return true;
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      CloseDevice();
      return false;
    }
  }

  const UINT id_;
  std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  vnplatform::JoystickEvents events_;
};

JoystickDevice& Device(UINT id) {
  // Built on first use; the public functions check the id before indexing.
  static JoystickDevice devices[kJoystickCount] = {JoystickDevice(JOYSTICKID1), JoystickDevice(JOYSTICKID2)};
  return devices[id];
}

}  // namespace

MMRESULT joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT size) {
  if (id >= kJoystickCount) return JOYERR_PARMS;
  if (caps == nullptr || size < sizeof(JOYCAPSA)) return MMSYSERR_INVALPARAM;
  // A hook, when set, answers instead of the device, but only after the argument checks above have
  // passed.
  if (JoystickHook* hook = vnplatform::CurrentJoystickHook()) return hook->GetDevCaps(UINT(id), caps);
  return Device(UINT(id)).Caps(caps);
}

MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info) {
  if (id >= kJoystickCount) return JOYERR_PARMS;
  // dwSize must equal the record's size exactly; a larger one is refused too.
  if (info == nullptr || info->dwSize != sizeof(JOYINFOEX)) return MMSYSERR_INVALPARAM;
  if (JoystickHook* hook = vnplatform::CurrentJoystickHook()) return hook->GetPosEx(id, info);
  return Device(id).Position(info);
}

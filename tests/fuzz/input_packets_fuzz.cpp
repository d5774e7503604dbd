// Feeds arbitrary bytes, as a device on a serial port would send them, to
// the packet readers of the Magellan and Spaceball drivers, and as event
// records to the joystick interface's decoder. The port is a file of the
// bytes (it reads nothing once they are used up), and the clock is one of
// the target's own, so that the readers' pauses take no time.
//
// The seeds in corpus/input_packets are motion and key lines of both
// drivers, escapes, a SpaceOrb line, lines too long and unfinished, and
// joystick records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/file.h"
#include "platform/joystick/joystick_events.h"
#include "platform/sync.h"
#include "platform/testing.h"
#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/magellan_driver.h"
#include "services/obrant/input3d/spaceball_driver.h"
#include "tests/fuzz/fuzz_support.h"

namespace {


class InstantClock : public ClockHook {
 public:
  DWORD TickCount() override { return now_; }
  void Sleep(DWORD milliseconds) override { now_ += milliseconds; }

 private:
  DWORD now_ = 0;
};

struct Harness {
  Harness() {
    StartServicesForStyleFuzzing();
    // Key packets write the scale setting: a registry in a folder that does
    // not exist refuses the write at once instead of saving a file each time.
    setenv("VNFACET_REGISTRY", "/nonexistent-vnfacet-fuzz/registry.txt", 1);
    SetClockHook(&clock);
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-fuzz-port-" + std::to_string(getpid());
    device = new InputDevice(nullptr);
    device->Inner()->AddRef();
  }
  InstantClock clock;
  std::string path;
  InputDevice* device;
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

void ReadAll(Harness& h, const uint8_t* data, size_t size, BOOL (*reader)(InputDeviceContext*, InputReport*)) {
  std::ofstream(h.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    std::streamsize(size));
  HANDLE port = CreateFileA(h.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE || port == nullptr) return;
  InputDeviceContext* context = h.device->Context();
  context->port = port;
  context->lineLength = 0;
  // Not a serial type: key packets act on the device but beep nothing.
  context->deviceType = 0;
  // Every call but the last takes at least one byte.
  for (size_t i = 0; i <= size; ++i) {
    InputReport report{};
    reader(context, &report);
    if (context->lineLength > kInputLineSize) std::abort();
  }
  context->port = nullptr;
  CloseHandle(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  ReadAll(h, data, size, MagellanReadPacket);
  ReadAll(h, data, size, SpaceballReadPacket);
  vnplatform::JoystickEvents events;
  events.Feed(data, size / 2);
  events.Feed(data + size / 2, size - size / 2);
  JOYINFOEX info{};
  events.Report(&info);
  if (info.dwXpos > 65535 || info.dwButtonNumber > 32) std::abort();
  return 0;
}

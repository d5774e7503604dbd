// A serial driver with a line protocol of its own, installed in the driver
// table for the Magellan's type, so that the device object, its worker and
// the probe run against a simulated device (tests/support/pty_device.h):
//   probe  "?\r"  -> "TEST\r"
//   init   "I\r"  -> the device's name, CR
//   beep   "B\r"
//   motion "M tx ty tz rx ry rz\r" (decimal), keys "K hex\r".
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/input_driver.h"
#include "services/obrant/input3d/serial_link.h"

namespace vnf_test {

struct TestDriverState {
  std::atomic<int> beeps{0};
  std::atomic<int> packets{0};
  std::atomic<int> reads{0};
  // A client that asks for a stop while the device beeps.
  std::atomic<IInputDevice*> stopDuringBeep{nullptr};
  // While set, the packet reader waits for it (a device stuck in a read).
  std::atomic<HANDLE> gate{nullptr};
  std::atomic<int> waitingAtGate{0};
};

inline TestDriverState& TestDriver() {
  static TestDriverState state;
  return state;
}

inline BOOL WriteText(HANDLE port, const char* text, ULONG delayMs) {
  return SerialWrite(port, reinterpret_cast<const BYTE*>(text), ULONG(std::strlen(text)), nullptr, delayMs);
}

inline BOOL TestProbe(HANDLE port, BOOL, ULONG) {
  char line[32];
  ULONG length = 0;
  return WriteText(port, "?\r", 0) && SerialReadLine(port, line, sizeof line, &length, 20) &&
         std::string(line) == "TEST";
}

inline BOOL TestInit(HANDLE port, char* name) {
  ULONG length = 0;
  if (!WriteText(port, "I\r", 0) || !SerialReadLine(port, name, 260, &length, 100) || length == 0)
    std::snprintf(name, 260, "silent test device");
  return TRUE;
}

inline BOOL TestReadPacket(InputDeviceContext* context, InputReport* report) {
  TestDriverState& state = TestDriver();
  ++state.reads;
  if (HANDLE gate = state.gate.load()) {
    ++state.waitingAtGate;
    WaitForSingleObject(gate, INFINITE);
  }
  char line[128];
  ULONG length = 0;
  if (!SerialReadLine(context->port, line, sizeof line, &length, 0) || length == 0) return FALSE;
  if (line[0] == 'M') {
    double v[6] = {};
    if (std::sscanf(line + 1, "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
      return FALSE;
    report->flags = (report->flags & ~1u) | 2u;
    report->tx = v[0], report->ty = v[1], report->tz = v[2];
    report->rx = v[3], report->ry = v[4], report->rz = v[5];
    ++state.packets;
    return TRUE;
  }
  if (line[0] == 'K') {
    ULONG buttons = ULONG(std::strtoul(line + 1, nullptr, 16));
    report->buttons = buttons;
    HandleDeviceButtons(context, buttons);
    ++state.packets;
    return TRUE;
  }
  return FALSE;
}

inline BOOL TestBeep(HANDLE port, int count) {
  TestDriverState& state = TestDriver();
  for (int i = 0; i < count; ++i) {
    ++state.beeps;
    if (port != nullptr) WriteText(port, "B\r", 0);
  }
  if (IInputDevice* client = state.stopDuringBeep.load()) client->SetThreadState(StateStop);
  return TRUE;
}

inline HANDLE TestStart(InputDeviceContext* context) {
  {
    CriticalSectionLock lock(&context->lock);
    context->threadState = StateInit;
    context->flags = (context->flags & ~1u) | 0x32u;
  }
  return StartInputWorker(context, SerialInputWorker);
}

// Installs the test driver for the scope.
class TestDriverInstalled {
 public:
  TestDriverInstalled() {
    TestDriverState& state = TestDriver();
    state.beeps = 0;
    state.packets = 0;
    state.reads = 0;
    state.stopDuringBeep = nullptr;
    state.gate = nullptr;
    state.waitingAtGate = 0;
    previous_ = SetInputDriver(kInputDeviceMagellan, &kDriver);
  }
  ~TestDriverInstalled() { SetInputDriver(kInputDeviceMagellan, previous_); }
  TestDriverInstalled(const TestDriverInstalled&) = delete;
  TestDriverInstalled& operator=(const TestDriverInstalled&) = delete;

 private:
  static constexpr InputDriver kDriver = {TestStart, TestProbe, TestInit, TestReadPacket, TestBeep};
  const InputDriver* previous_;
};

// The device's answers to the commands it receives.
inline std::string TestDeviceAnswers(const std::string& received) {
  std::string answer;
  for (size_t at = 0; (at = received.find('\r', at)) != std::string::npos; ++at) {
    char command = at > 0 ? received[at - 1] : 0;
    if (command == '?') answer += "TEST\r";
    if (command == 'I') answer += "Test device 1.0\r";
  }
  return answer;
}

// A device object released on scope exit.
struct DeviceRef {
  DeviceRef() : device(new InputDevice(nullptr)) {
    device->Inner()->AddRef();
    device->Inner()->Initialize();
  }
  ~DeviceRef() {
    if (device != nullptr) device->Inner()->Release();
  }
  DeviceRef(const DeviceRef&) = delete;
  DeviceRef& operator=(const DeviceRef&) = delete;
  InputDevice* operator->() const { return device; }
  InputDevice* device;
};

}  // namespace vnf_test

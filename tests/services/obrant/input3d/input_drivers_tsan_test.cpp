// The drivers' workers on a device object: the serial drivers against a
// simulated device on a pseudo-terminal, the null device, and the joystick
// with a scripted joystick; all on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/file.h"
#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/joystick_driver.h"
#include "services/obrant/input3d/magellan_driver.h"
#include "services/obrant/input3d/null_input_driver.h"
#include "services/obrant/input3d/serial_link.h"
#include "services/obrant/render_settings.h"
#include "tests/services/obrant/input3d/scripted_joystick.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/pty_device.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/virtual_clock.h"

namespace {

using vnf_test::DeviceRef;

constexpr double kPi = 3.14159265358979323846;
constexpr DWORD kCloseLimitMs = 5000;
const char kSpaceballGreeting[] = "\x11\r@1 Spaceball alive\r@2 Firmware 2.63\r";

std::string MagellanAnswers(const std::string& in) {
  std::string out;
  if (in.find("\rz\rz\r") != std::string::npos) out += "\r";
  if (in.find("vQ\r") != std::string::npos) out += "vQ:MAGELLAN  Version 6.60  by TEST\r";
  return out;
}

class InputDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    PortMask = 0;
    clock_.OnTick([this] {
      // Opening the port drops what was waiting: a greeting comes at the
      // first pause after.
      std::string greeting = greeting_.exchange(false) ? kSpaceballGreeting : "";
      pty_.Pump(clock_.Now());
      if (!greeting.empty()) pty_.Send(greeting);
    });
    baseline_ = InputDevice::LiveObjects();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitFor([this] { return InputDevice::LiveObjects() == baseline_; }, 20000));
    clock_.OnTick(nullptr);
  }
  bool WaitFor(const std::function<bool()>& done, DWORD limitMs = 60000) {
    DWORD start = clock_.Now();
    while (!done()) {
      if (clock_.Now() - start > limitMs) return false;
      Sleep(10);
    }
    return true;
  }
  // Real time passes while the test thread takes no virtual pause: only the
  // worker's pauses move the clock.
  DWORD ClockMovedByWorker() {
    const DWORD before = clock_.Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return clock_.Now() - before;
  }

  RegistrySandbox sandbox_;
  vnf_test::NoPorts noPorts_;
  vnf_test::VirtualClock clock_;
  vnf_test::PtyDevice pty_{"COM1"};
  LONG baseline_ = 0;
  std::atomic<bool> greeting_{false};
};

TEST_F(InputDrivers, MagellanDeliversMotionAndKeys) {
  WriteRenderDouble("InputDeviceScale", 2.0);
  pty_.Answer(MagellanAnswers);
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  InputDeviceContext* c = device->Context();
  const char* name = nullptr;
  ASSERT_EQ(S_OK, device->GetProperty(5, &name));
  EXPECT_STREQ("MAGELLAN  Version 6.60  by TEST", name);
  EXPECT_DOUBLE_EQ(110.0, c->gains[0]);
  EXPECT_DOUBLE_EQ(0.25, c->gains[5]);
  EXPECT_DOUBLE_EQ(2.0, c->properties.scales[3]);
  EXPECT_EQ(0x32u, c->flags & 0x33u);

  pty_.Send("dF000800080008000800080008000\r");
  ASSERT_TRUE(WaitFor([&] { return device->GetNewData() == 1; }));
  InputReport report{};
  ASSERT_EQ(S_OK, device->ReadReport(&report));
  EXPECT_DOUBLE_EQ(-1.0 * 110.0 * 2.0, report.tx);
  EXPECT_EQ(2u, report.flags);

  // Key 2 toggles rotation off: one beep.
  pty_.Send("k200\r");
  ASSERT_TRUE(WaitFor([&] { return pty_.Received().find("b9\r", pty_.Received().rfind("c3A\r") + 6) != std::string::npos; }));
  EXPECT_EQ(S_OK, device->Close());
  EXPECT_FALSE(device->WorkerRunning());
}

TEST_F(InputDrivers, SpaceballDeliversMotionWithItsGains) {
  greeting_ = true;
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceSpaceball));
  const char* name = nullptr;
  ASSERT_EQ(S_OK, device->GetProperty(5, &name));
  EXPECT_STREQ("Spaceball - Firmware 2.63", name);
  EXPECT_DOUBLE_EQ(30.0, device->Context()->gains[0]);
  EXPECT_DOUBLE_EQ(0.0625, device->Context()->gains[2]);
  EXPECT_DOUBLE_EQ(1.0, device->Context()->properties.scales[0]);
  pty_.Send(std::string("Dab\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\r", 16));
  ASSERT_TRUE(WaitFor([&] { return device->GetNewData() == 1; }));
  InputReport report{};
  ASSERT_EQ(S_OK, device->ReadReport(&report));
  EXPECT_DOUBLE_EQ(0.5 * 30.0, report.tx);
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(InputDrivers, CloseEndsTheWorkerDuringAMidLineSilence) {
  struct Case {
    ULONG type;
    const char* partial;
  } cases[] = {{kInputDeviceMagellan, "d``````"}, {kInputDeviceSpaceball, "D12^"}};
  for (const Case& c : cases) {
    pty_.Answer(MagellanAnswers);
    DeviceRef device;
    ASSERT_EQ(S_OK, device->Open(2, c.type));
    pty_.Send(c.partial);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const DWORD before = clock_.Now();
    EXPECT_EQ(S_OK, device->Close());
    EXPECT_LT(clock_.Now() - before, kCloseLimitMs) << c.type;
    EXPECT_FALSE(device->WorkerRunning()) << c.type;
    EXPECT_EQ(nullptr, device->Context()->port);
    // The partial line does not reach the next Open.
    ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
    pty_.Send("k123\r");
    EXPECT_TRUE(WaitFor([&] {
      CriticalSectionLock lock(&device->Context()->lock);
      return device->Context()->previousButtons == 0x321u;
    }));
    EXPECT_EQ(S_OK, device->Close());
  }
}

TEST_F(InputDrivers, NullDeviceEndsAtOnceAndDeliversNothing) {
  DeviceRef device;
  EXPECT_EQ(S_OK, device->Open(2, kInputDeviceNull));
  ASSERT_NE(nullptr, device->Context()->thread);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(device->Context()->thread, kCloseLimitMs));
  EXPECT_EQ(0u, device->GetNewData());
  EXPECT_EQ(ULONG(StateStop), device->Context()->threadState);
  EXPECT_EQ(S_OK, device->Close());
  EXPECT_EQ("", pty_.Received());
  EXPECT_EQ(E_NOINTERFACE, device->Open(6, kInputDeviceNull));
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(InputDrivers, JoystickWorkerPollsTheSelectedJoystick) {
  vnf_test::ScriptedJoystick stick;
  stick.SetPositions(32767, 0x2);
  DeviceRef device;
  // Index 11 has no port but selects the second joystick.
  EXPECT_EQ(E_NOINTERFACE, device->Open(kSecondJoystickPortIndex, kInputDeviceJoystick));
  ASSERT_TRUE(WaitFor([&] { return device->GetNewData() == 1; }));
  EXPECT_EQ(JOYSTICKID2, stick.lastId());
  const char* name = nullptr;
  ASSERT_EQ(S_OK, device->GetProperty(5, &name));
  EXPECT_STREQ("Scripted stick", name);
  InputReport report{};
  ASSERT_EQ(S_OK, device->ReadReport(&report));
  const double centre = 2.0 * 32767 / 65535;
  EXPECT_DOUBLE_EQ((centre - 1) * 20.0, report.tx);
  EXPECT_DOUBLE_EQ((1 - centre) * 20.0, report.ty);
  EXPECT_DOUBLE_EQ((1 - centre) * 0.25, report.tz);
  EXPECT_DOUBLE_EQ(0.0, report.rx);
  EXPECT_DOUBLE_EQ((1 - centre) * kPi * 0.125, report.ry);
  EXPECT_EQ(0x2u, report.buttons);
  EXPECT_EQ(S_OK, device->Close());
  EXPECT_FALSE(device->WorkerRunning());

  EXPECT_EQ(S_OK, device->Open(2, kInputDeviceJoystick));
  ASSERT_TRUE(WaitFor([&] { return device->GetNewData() == 1; }));
  EXPECT_EQ(JOYSTICKID1, stick.lastId());
  EXPECT_EQ(S_OK, device->Close());
  EXPECT_EQ("", pty_.Received());
}

TEST_F(InputDrivers, NullAndJoystickWorkersPauseOnUnknownStates) {
  vnf_test::ScriptedJoystick stick;
  DWORD (*workers[])(void*) = {NullInputThread, JoystickThread};
  for (auto worker : workers) {
    DeviceRef device;
    InputDeviceContext* c = device->Context();
    c->initEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    c->pollInterval = 32;
    device->SetThreadState(5);
    device->HoldForWorker();
    std::thread thread(worker, c);
    // A worker that looked again at once would never move the clock.
    EXPECT_GE(ClockMovedByWorker(), 32u);
    EXPECT_EQ(0, stick.polls());
    device->SetThreadState(StateStop);
    thread.join();
    CloseHandle(c->initEvent);
    c->initEvent = nullptr;
  }
}

}  // namespace

// The drivers' workers on a device object: the serial drivers against a
// simulated device on a pseudo-terminal, the null device, and the joystick
// with a scripted joystick; all on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    return clock_.PauseUntil(done, limitMs);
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

// Bursts of a motion line and a key line, as a device sends them when a
// button is pressed while the cap moves. The motion is m units of tx, the
// buttons a mask of bits that no button action uses (3, 7, 8 and 10).
struct BurstCase {
  const char* what;
  ULONG type;
  double fullScale;  // the units of a full deflection
  std::string (*burst)(int m, ULONG buttons);
};

// Magellan: a 'd' line of six four-nibble groups and a 'k' line of three
// nibbles; a nibble n is sent as the character '0' + n.
std::string MagellanBurst(int m, ULONG buttons) {
  auto nibble = [](ULONG n) { return char('0' + (n & 15)); };
  std::string motion = {'d', '8', nibble(ULONG(m) >> 8), nibble(ULONG(m) >> 4), nibble(ULONG(m))};
  for (int axis = 1; axis < 6; ++axis) motion += "8000";
  return motion + "\rk" + nibble(buttons) + nibble(buttons >> 4) + nibble(buttons >> 8) + "\r";
}

// Spaceball: a 15-byte 'D' line of big-endian pairs and a 3-byte 'K' line.
// m is a multiple of 8 below 1024, so that no byte is a CR or an escape.
std::string SpaceballBurst(int m, ULONG buttons) {
  std::string motion = {'D', 'a', 'b', char(m >> 8), char(m & 0xFF)};
  motion.append(10, '\0');
  const char keys[] = {'K', char(((buttons & 0x80) >> 4) | ((buttons & 0x100) >> 4)),
                       char((buttons & 0x8) | ((buttons & 0x400) >> 6))};
  return motion + "\r" + std::string(keys, 3) + "\r";
}

const BurstCase kBurstCases[] = {
    {"Magellan", kInputDeviceMagellan, 1023.0, MagellanBurst},
    {"Spaceball", kInputDeviceSpaceball, 1024.0, SpaceballBurst},
};

int BurstMotion(int i) { return 8 * (i + 1); }
ULONG BurstButtons(int i) {
  const int k = i % 15 + 1;
  return (k & 1 ? 0x8u : 0) | (k & 2 ? 0x80u : 0) | (k & 4 ? 0x100u : 0) | (k & 8 ? 0x400u : 0);
}

// Empty when report i carries the motion and the buttons of burst i, for
// every i; else how many do not, and the first of them.
std::string WrongReports(const std::vector<InputReport>& reports, double txPerUnit) {
  int wrong = 0;
  std::string first;
  for (size_t i = 0; i < reports.size(); ++i) {
    const InputReport& r = reports[i];
    const double tx = txPerUnit * BurstMotion(int(i));
    if (r.buttons == BurstButtons(int(i)) && std::fabs(r.tx - tx) <= 1e-12 * tx && r.rz == 0.0 && r.flags == 2u)
      continue;
    if (wrong++ == 0)
      first = "report " + std::to_string(i) + ": buttons " + std::to_string(r.buttons) + " for " +
              std::to_string(BurstButtons(int(i))) + ", tx " + std::to_string(r.tx) + " for " + std::to_string(tx);
  }
  return wrong == 0 ? "" : std::to_string(wrong) + " wrong, the first " + first;
}

// A key line that comes in one burst with a motion line is read in the
// drain after the motion, or, when its bytes come a moment later, in the
// next poll while the report waits; either way the client that sees the new
// data reads the motion with those buttons, whenever it reads, and whatever
// the polls before its read took: more motion (a cap held deflected sends a
// line every poll) or the button's release, which the report after shows.
// The clients: two that try the device lock over and over without waiting
// for it, and so hold it the moment the worker lets go; and one that reads
// after the steps of a script, each a character: b the whole burst, m its
// motion line, k its key line, r a key line of no button, n a wait for the
// new data, p two poll intervals of the worker's own (its next poll is
// over).
TEST_F(InputDrivers, ButtonsOfAKeyLineReachTheReportOfItsBurst) {
  const struct {
    const char* script;  // nullptr: the clients that never wait for the lock
    const char* release; // the steps before a second read, of no buttons
    int bursts;          // each mask of the cycle of 15 at least twice
    const char* what;
  } clients[] = {
      {nullptr, nullptr, 100, "clients that never wait for the lock"},
      {"bnp", nullptr, 100, "a client that reads after the next poll"},
      {"mnkp", nullptr, 100, "the key line read in the poll after its motion"},
      {"mnkpmp", nullptr, 30, "a motion line read after the key line"},
      {"mnkprp", "mn", 30, "the release read before the client reads"},
  };
  for (const BurstCase& c : kBurstCases) {
    SCOPED_TRACE(c.what);
    pty_.Answer(MagellanAnswers);
    greeting_ = c.type == kInputDeviceSpaceball;
    DeviceRef device;
    ASSERT_EQ(S_OK, device->Open(2, c.type));
    InputDeviceContext* context = device->Context();
    const double txPerUnit = context->gains[0] * context->properties.scales[0] / c.fullScale;
    const DWORD pollInterval = context->pollInterval;
    for (const auto& mode : clients) {
      SCOPED_TRACE(mode.what);
      const bool tight = mode.script == nullptr;
      std::mutex mutex;
      std::vector<InputReport> reports;
      int releasesMissed = 0;
      std::atomic<bool> reading{tight};
      auto client = [&] {
        while (reading.load()) {
          if (!TryEnterCriticalSection(&context->lock)) continue;
          InputReport report{};
          const bool fresh = device->GetNewData() != 0 && device->ReadReport(&report) == S_OK;
          LeaveCriticalSection(&context->lock);
          if (fresh) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(report);
          }
          std::this_thread::yield();
        }
      };
      std::vector<std::thread> threads;
      if (tight) threads.emplace_back(client), threads.emplace_back(client);
      for (int i = 0; i < mode.bursts; ++i) {
        const std::string burst = c.burst(BurstMotion(i), BurstButtons(i));
        if (tight) {
          pty_.Send(burst);
          if (!WaitFor([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return reports.size() > size_t(i);
              }))
            break;
          continue;
        }
        // No motion line holds a CR: the first ends it.
        const size_t keyLine = burst.find('\r') + 1;
        const std::string release = c.burst(BurstMotion(i), 0).substr(keyLine);
        auto run = [&](const char* script) {
          for (const char* step = script; *step != 0; ++step) {
            switch (*step) {
              case 'b': pty_.Send(burst); break;
              case 'm': pty_.Send(burst.substr(0, keyLine)); break;
              case 'k': pty_.Send(burst.substr(keyLine)); break;
              case 'r': pty_.Send(release); break;
              case 'n':
                if (!WaitFor([&] { return device->GetNewData() != 0; })) return false;
                break;
              case 'p':
                if (!clock_.MovesBy(2 * pollInterval)) return false;
                break;
            }
          }
          return true;
        };
        if (!run(mode.script)) break;
        InputReport report{};
        EXPECT_EQ(S_OK, device->ReadReport(&report));
        reports.push_back(report);
        if (mode.release == nullptr) continue;
        if (!run(mode.release)) break;
        EXPECT_EQ(S_OK, device->ReadReport(&report));
        if (report.buttons != 0) ++releasesMissed;
      }
      reading = false;
      for (std::thread& thread : threads) thread.join();
      ASSERT_EQ(size_t(mode.bursts), reports.size());
      EXPECT_EQ("", WrongReports(reports, txPerUnit));
      EXPECT_EQ(0, releasesMissed);
    }
    vnf_test::VirtualClock::Hold hold(&clock_);
    const DWORD before = clock_.Now();
    EXPECT_EQ(S_OK, device->Close());
    EXPECT_LT(clock_.Now() - before, kCloseLimitMs);
  }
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
    // The worker has taken the partial line and waits for its rest.
    ASSERT_TRUE(WaitFor([&] { return pty_.Unread() == 0; }));
    {
      // Close's wait then lasts only as long as the worker pauses.
      vnf_test::VirtualClock::Hold hold(&clock_);
      const DWORD before = clock_.Now();
      EXPECT_EQ(S_OK, device->Close());
      EXPECT_LT(clock_.Now() - before, kCloseLimitMs) << c.type;
    }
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
  {
    vnf_test::VirtualClock::Hold hold(&clock_);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(device->Context()->thread, kCloseLimitMs));
  }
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
    EXPECT_TRUE(clock_.MovesBy(10 * 32));
    EXPECT_EQ(0, stick.polls());
    device->SetThreadState(StateStop);
    thread.join();
    CloseHandle(c->initEvent);
    c->initEvent = nullptr;
  }
}

}  // namespace

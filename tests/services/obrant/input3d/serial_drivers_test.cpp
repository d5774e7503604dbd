// The Magellan and Spaceball drivers' command sequences against a simulated
// device on a pseudo-terminal, on the virtual clock: what the device
// receives, and when.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/magellan_driver.h"
#include "services/obrant/input3d/serial_link.h"
#include "services/obrant/input3d/spaceball_driver.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/pty_device.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/startup_settings.h"
#include "tests/support/virtual_clock.h"

namespace {

using Chunks = std::vector<std::pair<uint32_t, std::string>>;

// Answers a command with a text, wherever the command appears in what the
// device received.
std::function<std::string(const std::string&)> Answers(std::vector<std::pair<std::string, std::string>> table) {
  // The table is copied into the closure, so the answerer outlives its argument. Each row whose
  // command occurs anywhere in the input adds its text, in table order. Given the wake-up and the
  // version query together with both Magellan rows, the device replies with a CR and then the
  // version line. An empty table keeps the device silent.
  return [table](const std::string& in) {
    std::string out;
    for (const auto& row : table)
      if (in.find(row.first) != std::string::npos) out += row.second;
    return out;
  };
}

// Init keeps what follows the first three characters, up to the CR.
const char kMagellanVersion[] = "vQ:MAGELLAN  Version 6.60  by TEST\r";
// A Spaceball's greeting after a reset: XON, two lines of text, the third
// naming the firmware.
const char kSpaceballGreeting[] = "\x11\r@1 Spaceball alive and well\r@2 Firmware version 2.63\r";

// A pty stands in for COM1, which is port index 2, and answers as the virtual clock ticks. start_
// marks the test's start, so chunk times read from 0.
class SerialDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.ok());
    // PortMask is process-wide, and clearing it stops ports masked by earlier tests from being
    // skipped.
    PortMask = 0;
    clock_.OnTick([this] { device_.Pump(clock_.Now()); });
    port_ = OpenPortByIndex(2);
    ASSERT_NE(nullptr, port_);
    start_ = clock_.Now();
  }
  void TearDown() override {
    if (port_ != nullptr) CloseHandle(port_);
    // The tick handler captures this fixture, so it is removed before the fixture is destroyed.
    clock_.OnTick(nullptr);
  }
  // What the device received since the start, with times from the start.
  Chunks Received() {
    Chunks chunks = device_.Chunks();
    // Times become relative to start_, which some tests reset between cases.
    for (auto& chunk : chunks) chunk.first -= start_;
    return chunks;
  }
  DWORD Elapsed() const { return clock_.Now() - start_; }

  RegistrySandbox sandbox_;
  vnf_test::NoPorts noPorts_;
  vnf_test::VirtualClock clock_;
  vnf_test::PtyDevice device_{"COM1"};
  HANDLE port_ = nullptr;
  DWORD start_ = 0;
};

TEST_F(SerialDrivers, MagellanInitSendsItsCommandsWithTheirPauses) {
  device_.Answer(Answers({{"vQ\r", kMagellanVersion}}));
  char name[kInputDeviceNameSize] = {};
  EXPECT_TRUE(MagellanInit(port_, name));
  EXPECT_STREQ("MAGELLAN  Version 6.60  by TEST", name);
  // Each command is seen at the pause that follows it.
  const Chunks expected = {{200, "\rz\rz\r"}, {500, "vQ\r"},     {700, "nM\r"}, {800, "q00\r"},
                           {900, "pAA\r"},    {1000, "m3\rc3A\r"}, {1100, "b9\r"}};
  // Commands with no pause between them arrive as one chunk, such as m3 and c3A at 1000 ms. The
  // whole init takes 1100 ms.
  EXPECT_EQ(expected, Received());
  EXPECT_EQ(1100u, Elapsed());
  // A null port makes init fail.
  EXPECT_FALSE(MagellanInit(nullptr, name));
}

TEST_F(SerialDrivers, MagellanNameComesFromTheVersionAnswer) {
  // A 196-character name is kept whole. A 300-character answer, an answer with no name and no
  // answer at all each fall back to kMagellanDefaultName.
  struct Case {
    std::string answer;
    std::string name;
  } cases[] = {
      {"vQ " + std::string(196, 'n') + "\r", std::string(196, 'n')},
      {"vQ\r", kMagellanDefaultName},
      {"", kMagellanDefaultName},
      {"vQ " + std::string(300, 'n') + "\r", kMagellanDefaultName},
  };
  for (const Case& c : cases) {
    device_.Answer(Answers({{"vQ\r", c.answer}}));
    char name[kInputDeviceNameSize] = {};
    EXPECT_TRUE(MagellanInit(port_, name));
    EXPECT_EQ(c.name, name) << c.answer.size();
    // Drains what init left unread, such as the tail of the long answer, so none of it reaches the
    // next case.
    char rest[512];
    ULONG got = 0;
    SerialRead(port_, reinterpret_cast<BYTE*>(rest), sizeof rest, &got, 0);
  }
}

// Found needs a reply to the wake-up and then a version line naming the Magellan. Without a reply
// to the wake-up, the version query is never sent.
TEST_F(SerialDrivers, MagellanProbeWantsBothAnswers) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> answers;
    BOOL found;
    Chunks sent;
  } cases[] = {
      {{{"\rz\rz\r", "\r"}, {"vQ\r", kMagellanVersion}}, TRUE, {{150, "\rz\rz\r"}, {300, "vQ\r"}}},
      {{{"\rz\rz\r", "\r"}, {"vQ\r", "vQ:SOMETHING ELSE\r"}}, FALSE, {{150, "\rz\rz\r"}, {300, "vQ\r"}}},
      {{{"\rz\rz\r", "\r"}}, FALSE, {{150, "\rz\rz\r"}, {300, "vQ\r"}}},
      {{}, FALSE, {{150, "\rz\rz\r"}}},
  };
  for (const Case& c : cases) {
    device_.Answer(Answers(c.answers));
    // Each case times from its own start and drops the chunks of earlier cases.
    start_ = clock_.Now();
    const size_t before = device_.Chunks().size();
    EXPECT_EQ(c.found, MagellanProbe(port_));
    Chunks sent = Received();
    sent.erase(sent.begin(), sent.begin() + long(before));
    EXPECT_EQ(c.sent, sent) << c.answers.size();
  }
}

// The greeting waits in the port before init is called. The name is the Spaceball prefix plus the
// third line minus its first three characters.
TEST_F(SerialDrivers, SpaceballInitReadsTheGreetingAndSetsUp) {
  device_.Send(kSpaceballGreeting);
  char name[kInputDeviceNameSize] = {};
  EXPECT_TRUE(SpaceballInit(port_, FALSE, name));
  EXPECT_STREQ("Spaceball - Firmware version 2.63", name);
  const Chunks expected = {{1000, "Cb\r"}, {1200, "P@r@r\r"}, {1400, "MSSV\r"}};
  EXPECT_EQ(expected, Received());
  EXPECT_EQ(1500u, Elapsed());

  // With reset, and a device that answers with a short third line.
  device_.Answer(Answers({{"@RESET\r", "\x11\r@1 Spaceball\rxy\r"}}));
  // Received still holds the first init's three chunks, so index 3 is the second init's first
  // chunk. The reset at 600 ms makes this init 100 ms longer.
  start_ = clock_.Now();
  EXPECT_TRUE(SpaceballInit(port_, TRUE, name));
  // The short third line, xy, leaves nothing once its three leading characters are dropped.
  EXPECT_STREQ("Spaceball - ", name);
  EXPECT_EQ(1600u, Elapsed());
  EXPECT_EQ(std::make_pair(uint32_t(600), std::string("@RESET\r")), Received()[3]);

  // A silent device is set up too, under the built-in name.
  device_.Answer(nullptr);
  // With no greeting, init still succeeds.
  EXPECT_TRUE(SpaceballInit(port_, FALSE, name));
  EXPECT_STREQ("Spaceball - Unrecognized driver", name);
  EXPECT_FALSE(SpaceballInit(nullptr, FALSE, name));
}

TEST_F(SerialDrivers, SpaceballNameIsCutToTheNameField) {
  device_.Send("\x11\r@1 Spaceball\r@2 " + std::string(250, 'v') + "\r");
  char name[kInputDeviceNameSize];
  // The x fill makes a missing terminator show up in strlen.
  std::memset(name, 'x', sizeof name);
  EXPECT_TRUE(SpaceballInit(port_, FALSE, name));
  EXPECT_EQ(kInputDeviceNameSize - 1, std::strlen(name));
  // The prefix takes 12 characters and the terminator one byte, which leaves room for
  // kInputDeviceNameSize - 13 of the v's.
  EXPECT_EQ("Spaceball - " + std::string(kInputDeviceNameSize - 13, 'v'), name);
}

TEST_F(SerialDrivers, SpaceballCubicModeAddsItsCommand) {
  if (!vnf_test::RunWithStartupSettings("EnableCubicMode=1")) return;
  device_.Send(kSpaceballGreeting);
  char name[kInputDeviceNameSize] = {};
  EXPECT_TRUE(SpaceballInit(port_, FALSE, name));
  // Cubic mode adds YC at 1600 ms, and the total grows by 100 ms.
  const Chunks expected = {{1000, "Cb\r"}, {1200, "P@r@r\r"}, {1400, "MSSV\r"}, {1600, "YC\r"}};
  EXPECT_EQ(expected, Received());
  EXPECT_EQ(1700u, Elapsed());
}

struct GreetingCase {
  std::string greeting;
  BOOL spaceOrbEnabled;
  BOOL disabled;
};

// Each greeting's probe result with SpaceOrbs enabled and with them disabled. A Spaceball line
// passes either way and a SpaceOrb line only when enabled. A greeting without the leading XON, a
// misspelt name or no name line never passes.
const GreetingCase kGreetings[] = {
    {"\x11\r@1 Spaceball alive\r", TRUE, TRUE},
    {"\x11\rR SpaceOrb 360\r", TRUE, FALSE},
    {"\x11\rR  Spaceball\r", TRUE, TRUE},
    {"x\rR SpaceOrb 360\r", FALSE, FALSE},
    {"\x11\r@1 Spaceboll\r", FALSE, FALSE},
    {"\x11\r", FALSE, FALSE},
    {"", FALSE, FALSE},
};

void ExpectGreetings(HANDLE port, vnf_test::PtyDevice* device, bool spaceOrbEnabled) {
  for (const GreetingCase& c : kGreetings) {
    device->Send(c.greeting);
    // Probes without reset, pausing 100 ms, then drains the rest of the greeting so each case
    // starts with an empty port.
    EXPECT_EQ(spaceOrbEnabled ? c.spaceOrbEnabled : c.disabled, SpaceballProbe(port, FALSE, 100)) << c.greeting;
    char rest[512];
    ULONG got = 0;
    SerialRead(port, reinterpret_cast<BYTE*>(rest), sizeof rest, &got, 0);
  }
}

TEST_F(SerialDrivers, SpaceballProbeKnowsTheGreetings) {
  ExpectGreetings(port_, &device_, true);
  // With reset: the command after the given pause, the greeting after 500 ms.
  device_.Answer(Answers({{"@RESET\r", kSpaceballGreeting}}));
  start_ = clock_.Now();
  const size_t before = device_.Chunks().size();
  EXPECT_TRUE(SpaceballProbe(port_, TRUE, 2000));
  // The reset shows at 2500 ms, 500 ms past the 2000 ms pause it was given, and the probe ends at
  // 2600 ms.
  EXPECT_EQ(std::make_pair(uint32_t(2500), std::string("@RESET\r")), Received()[before]);
  EXPECT_EQ(2600u, Elapsed());
}

TEST_F(SerialDrivers, SpaceballProbeWithoutSpaceOrbs) {
  if (!vnf_test::RunWithStartupSettings("EnableSpaceOrb=0")) return;
  ExpectGreetings(port_, &device_, false);
}

TEST_F(SerialDrivers, ProbeDeviceTriesTheProbesInOrder) {
  // A silent port: the quick Spaceball greeting, its reset, the Magellan's
  // wake-up, the slow Spaceball reset; about 4 s.
  EXPECT_EQ(ULONG(kInputDeviceNone), ProbeDevice(port_));
  // The quick greeting check sends nothing. The Spaceball reset, the Magellan wake-up and the slow
  // reset show in turn, and the search ends with the last of them at 3750 ms.
  const Chunks expected = {{1100, "@RESET\r"}, {1250, "\rz\rz\r"}, {3750, "@RESET\r"}};
  EXPECT_EQ(expected, Received());
  EXPECT_EQ(3750u, Elapsed());

  struct Case {
    std::vector<std::pair<std::string, std::string>> answers;
    const char* unasked;
    ULONG type;
  } cases[] = {
      {{}, kSpaceballGreeting, kInputDeviceSpaceball},
      {{{"@RESET\r", kSpaceballGreeting}}, "", kInputDeviceSpaceball},
      {{{"\rz\rz\r", "\r"}, {"vQ\r", kMagellanVersion}}, "", kInputDeviceMagellan},
  };
  // An unasked greeting is found by the first, quick probe, and an answered reset by the Spaceball
  // reset. The Magellan is found only after both Spaceball tries fail.
  for (const Case& c : cases) {
    device_.Answer(Answers(c.answers));
    device_.Send(c.unasked);
    EXPECT_EQ(c.type, ProbeDevice(port_)) << c.type;
    char rest[512];
    ULONG got = 0;
    SerialRead(port_, reinterpret_cast<BYTE*>(rest), sizeof rest, &got, 0);
  }
}

TEST_F(SerialDrivers, AutoProbeMasksSilentPortsAndKeepsTheDevicesPort) {
  // The fixture's handle is closed so that the search can open COM1 itself.
  CloseHandle(port_);
  port_ = nullptr;
  vnf_test::PtyDevice magellan("COM2");
  vnf_test::PtyDevice later("COM3");
  ASSERT_TRUE(magellan.ok() && later.ok());
  magellan.Answer(Answers({{"\rz\rz\r", "\r"}, {"vQ\r", kMagellanVersion}}));
  later.Answer(Answers({{"@RESET\r", kSpaceballGreeting}}));
  // All three ptys answer on each tick.
  clock_.OnTick([&] {
    device_.Pump(clock_.Now());
    magellan.Pump(clock_.Now());
    later.Pump(clock_.Now());
  });
  int index = 0, type = 0;
  HANDLE port = AutoProbeDevice(&index, &type);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(3, index);
  EXPECT_EQ(int(kInputDeviceMagellan), type);
  // COM1 gets the whole probe sequence and is masked. COM2 answers at index 3, so COM3 is never
  // written.
  EXPECT_EQ(0x4u, PortMask);  // the silent COM1 only
  EXPECT_EQ("@RESET\r\rz\rz\r@RESET\r", device_.Received());
  EXPECT_EQ("", later.Received());
  // The silent port is not probed again.
  CloseHandle(port);
  // The second search skips the masked COM1, sends it nothing and finds COM2 again.
  port = AutoProbeDevice(&index, &type);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(3, index);
  EXPECT_EQ("@RESET\r\rz\rz\r@RESET\r", device_.Received());
  CloseHandle(port);
}

TEST_F(SerialDrivers, BeepsAndTheirPauses) {
  EXPECT_TRUE(MagellanBeep(port_, 2));
  // Magellan beeps show at 40 and 110 ms, and Spaceball beeps at 40 and 80 ms from the start of
  // each call.
  EXPECT_EQ((Chunks{{40, "b9\r"}, {110, "b9\r"}}), Received());
  start_ = clock_.Now();
  const size_t before = device_.Chunks().size();
  EXPECT_TRUE(SpaceballBeep(port_, 2));
  Chunks sent = Received();
  sent.erase(sent.begin(), sent.begin() + long(before));
  EXPECT_EQ((Chunks{{40, "BaaaaBA\r"}, {80, "BaaaaBA\r"}}), sent);
  EXPECT_FALSE(MagellanBeep(nullptr, 1));
  EXPECT_FALSE(SpaceballBeep(nullptr, 1));
}

// DeviceBeep picks the driver by deviceType. A Magellan writes its beep once per count and a
// Spaceball writes its own beep once per count. Null and Joystick types write nothing.
TEST_F(SerialDrivers, DeviceBeepGoesThroughTheDriverOfItsType) {
  vnf_test::DeviceRef device;
  device->Context()->port = port_;
  struct Case {
    ULONG type;
    int count;
    std::string sent;
  } cases[] = {{kInputDeviceMagellan, 1, "b9\r"},
               {kInputDeviceSpaceball, 2, "BaaaaBA\rBaaaaBA\r"},
               {kInputDeviceNull, 1, ""},
               {kInputDeviceJoystick, 1, ""}};
  for (const Case& c : cases) {
    const std::string before = device_.Received();
    device->Context()->deviceType = c.type;
    DeviceBeep(device->Context(), c.count);
    EXPECT_EQ(c.sent, device_.Received().substr(before.size())) << c.type;
  }
  // Detaches the fixture's handle, which TearDown closes.
  device->Context()->port = nullptr;
}

}  // namespace

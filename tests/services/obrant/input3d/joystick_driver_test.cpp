// The joystick driver's sample: with a scripted joystick, and with the
// device's event records fed through a pipe at the configured path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/joystick.h"
#include "platform/testing.h"
#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/joystick_driver.h"
#include "tests/services/obrant/input3d/scripted_joystick.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Every test starts with limits 0..65535 on X, Y, Z, U and V, 0 on the rudder and four buttons,
// with the context pointed at joystick 1; a test replaces joystickCaps to poll under other limits.
class JoystickSample : public ::testing::Test {
 protected:
  void SetUp() override {
    InputDeviceContext* c = device_->Context();
    c->joystickCaps = vnf_test::StickCaps(65535, 0);
    c->joystickId = JOYSTICKID1;
  }
  InputDeviceContext* Context() { return device_->Context(); }

  vnf_test::VirtualClock clock_;
  vnf_test::DeviceRef device_;
};

TEST_F(JoystickSample, PositionsMapOnTheRanges) {
  vnf_test::ScriptedJoystick stick;
  // An axis maps as 2 * pos / max - 1, so the raw middle 32767 of 0..65535 lands just below 0, at
  // centre - 1. Y is inverted as 1 - centre, and ry is that times pi. Position 0 gives tx -1, ty 1
  // and ry pi.
  const double centre = 2.0 * 32767 / 65535;
  struct Case {
    DWORD position;
    double tx, ty, ry;
    ULONG newData;
  } cases[] = {
      {32767, centre - 1, 1 - centre, (1 - centre) * kPi, 1},
      {0, -1.0, 1.0, kPi, 1},
      {65535, 1.0, -1.0, -kPi, 1},
  };
  for (const Case& c : cases) {
    stick.SetPositions(c.position, 0x5);
    JoystickPoll(Context());
    const InputReport& r = Context()->incoming;
    EXPECT_DOUBLE_EQ(c.tx, r.tx) << c.position;
    EXPECT_DOUBLE_EQ(c.ty, r.ty) << c.position;
    // The scripted stick reports one position on every axis, so tz follows ty and rz follows ry.
    EXPECT_DOUBLE_EQ(c.ty, r.tz) << c.position;
    // rx stays 0 because the rudder's maximum is 0.
    EXPECT_DOUBLE_EQ(0.0, r.rx) << "no rudder";
    EXPECT_DOUBLE_EQ(c.ry, r.ry) << c.position;
    EXPECT_DOUBLE_EQ(c.ry, r.rz) << c.position;
    EXPECT_EQ(0x5u, r.buttons);
    EXPECT_EQ(0u, r.flags);
    EXPECT_EQ(c.newData, Context()->newData);
    // The report carries the virtual clock's time, and the poll does not move that clock.
    EXPECT_EQ(clock_.Now(), r.time);
  }
  // A query that fails leaves the positions 0.
  stick.Unplug();
  JoystickPoll(Context());
  EXPECT_DOUBLE_EQ(-1.0, Context()->incoming.tx);
  EXPECT_DOUBLE_EQ(1.0, Context()->incoming.ty);
  EXPECT_DOUBLE_EQ(kPi, Context()->incoming.rz);
  EXPECT_EQ(0u, Context()->incoming.buttons);
  // Without capabilities every axis has the range 0.
  Context()->joystickCaps = JOYCAPSA{};
  JoystickPoll(Context());
  EXPECT_DOUBLE_EQ(0.0, Context()->incoming.tx);
  EXPECT_DOUBLE_EQ(0.0, Context()->incoming.ry);
  EXPECT_EQ(0u, Context()->newData);
}

// Packs one 8-byte event: four fixed bytes, then the value little-endian (-32767 becomes 0x01,
// 0x80), then type and number. A failed ASSERT here ends only this helper, not the test.
void WriteEvent(std::FILE* pipe, SHORT value, BYTE type, BYTE number) {
  BYTE record[8] = {1, 2, 3, 4, BYTE(value), BYTE(USHORT(value) >> 8), type, number};
  ASSERT_EQ(1u, std::fwrite(record, sizeof record, 1, pipe));
  std::fflush(pipe);
}

TEST_F(JoystickSample, EventRecordsThroughAPipeAtTheConfiguredPath) {
  vnf_test::TempFolder folder;
  const std::string path = folder / "js";
  ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
  setenv("VNFACET_JOYSTICK_1", path.c_str(), 1);
  JOYCAPSA caps;
  ASSERT_EQ(JOYERR_NOERROR, joyGetDevCapsA(JOYSTICKID1, &caps, sizeof caps));
  Context()->joystickCaps = caps;
  // The platform holds the reading end open since the query.
  std::FILE* writer = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, writer);
  WriteEvent(writer, 32767, 0x02, 0);   // X full right
  WriteEvent(writer, -32767, 0x82, 1);  // Y full forward, as reported at open
  WriteEvent(writer, 1, 0x01, 3);       // button 3 down
  JoystickPoll(Context());
  const InputReport& r = Context()->incoming;
  // Event values are shifted by 32768 into 0..65535. X 32767 becomes 65535 and tx 1, Y -32767
  // becomes 1, and Z, never sent, sits at 32768, which is raw 0.
  EXPECT_DOUBLE_EQ(2.0 * 65535 / 65535 - 1, r.tx);
  EXPECT_DOUBLE_EQ(1 - 2.0 * 1 / 65535, r.ty);
  EXPECT_DOUBLE_EQ(1 - 2.0 * 32768 / 65535, r.tz);
  // Button 3 down sets bit 3, 0x8.
  EXPECT_EQ(0x8u, r.buttons);
  EXPECT_EQ(1u, Context()->newData);
  std::fclose(writer);
  setenv("VNFACET_JOYSTICK_1", "", 1);
}

}  // namespace

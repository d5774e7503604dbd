// The joystick interface over the devices' event records, with a pipe at
// the configured path standing in for the device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "platform/testing.h"
#include "tests/support/temp_folder.h"

namespace {

// One 8-byte record: four time bytes, the signed value low byte first, the type, then the number;
// -32767 gives the bytes 0x01, 0x80.
std::vector<BYTE> Event(SHORT value, BYTE type, BYTE number) {
  return {9, 9, 9, 9, BYTE(value), BYTE(USHORT(value) >> 8), type, number};
}

class Joystick : public ::testing::Test {
 protected:
  // Each test gets a fresh FIFO and points stick 1 at it; the empty path for stick 2 makes that
  // stick absent.
  void SetUp() override {
    path_ = folder_ / "js";
    ASSERT_EQ(0, mkfifo(path_.c_str(), 0600));
    setenv("VNFACET_JOYSTICK_1", path_.c_str(), 1);
    setenv("VNFACET_JOYSTICK_2", "", 1);
  }
  // Clearing the variable keeps this FIFO from being stick 1 in later tests.
  void TearDown() override {
    if (pipe_ != nullptr) std::fclose(pipe_);
    setenv("VNFACET_JOYSTICK_1", "", 1);
  }
  // Opens the device (the reading end) and the writing end.
  void Connect() {
    // The caps call must open the reading end first, because opening a FIFO for writing waits
    // until a reader has it open.
    ASSERT_EQ(JOYERR_NOERROR, joyGetDevCapsA(JOYSTICKID1, &caps_, sizeof caps_));
    pipe_ = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(nullptr, pipe_);
  }
  void Write(const std::vector<BYTE>& bytes) {
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), pipe_));
    // Flushing hands the bytes to the pipe now, so the next Poll can see them.
    std::fflush(pipe_);
  }
  JOYINFOEX Poll() {
    JOYINFOEX info;
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    EXPECT_EQ(JOYERR_NOERROR, joyGetPosEx(JOYSTICKID1, &info));
    return info;
  }

  vnf_test::TempFolder folder_;
  std::string path_;
  std::FILE* pipe_ = nullptr;
  JOYCAPSA caps_{};
};

TEST_F(Joystick, APipeCountsAsAFullStick) {
  Connect();
  EXPECT_STREQ("Joystick", caps_.szPname);
  const UINT limits[][2] = {{caps_.wXmin, caps_.wXmax}, {caps_.wYmin, caps_.wYmax}, {caps_.wZmin, caps_.wZmax},
                            {caps_.wRmin, caps_.wRmax}, {caps_.wUmin, caps_.wUmax}, {caps_.wVmin, caps_.wVmax}};
  for (const auto& limit : limits) {
    EXPECT_EQ(0u, limit[0]);
    EXPECT_EQ(65535u, limit[1]);
  }
  EXPECT_EQ(6u, caps_.wNumAxes);
  EXPECT_EQ(32u, caps_.wNumButtons);
  EXPECT_EQ(JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASV, caps_.wCaps);
}

TEST_F(Joystick, EventRecordsSetThePositionsAndButtons) {
  Connect();
  JOYINFOEX info = Poll();
  EXPECT_EQ(32768u, info.dwXpos);  // centred before any record
  EXPECT_EQ(0u, info.dwButtons);
  // Positions are the value plus 32768: -32767 gives 1, 32767 gives 65535, and -32768 gives 0;
  // 0x82 marks an axis record of the initial state.
  Write(Event(-32767, 0x82, 0));  // X, as reported at open
  Write(Event(32767, 0x02, 5));   // V
  Write(Event(-32768, 0x02, 3));  // R
  // Type 0x01 is a button: buttons 0 and 31 set bits 0 and 31, giving 0x80000001 and a count of 2.
  Write(Event(1, 0x01, 0));
  Write(Event(1, 0x01, 31));
  // These three records fall outside the six axes, the 32 buttons and the two types, and must
  // change nothing.
  Write(Event(123, 0x02, 6));    // an axis above V
  Write(Event(1, 0x01, 32));     // a button above 31
  Write(Event(1, 0x04, 1));      // another type
  std::vector<BYTE> split = Event(1000, 0x02, 1);
  // Only the first three bytes of the Y record are sent, to show that a record split across reads
  // is held until it is whole.
  Write(std::vector<BYTE>(split.begin(), split.begin() + 3));
  info = Poll();
  EXPECT_EQ(1u, info.dwXpos);
  EXPECT_EQ(65535u, info.dwVpos);
  EXPECT_EQ(0u, info.dwRpos);
  EXPECT_EQ(32768u, info.dwYpos);  // its record is not complete yet
  EXPECT_EQ(0x80000001u, info.dwButtons);
  EXPECT_EQ(2u, info.dwButtonNumber);
  // The rest of the Y record completes it, so Y becomes 1000 + 32768 = 33768; the release of
  // button 0 then clears bit 0.
  Write(std::vector<BYTE>(split.begin() + 3, split.end()));
  Write(Event(0, 0x01, 0));
  info = Poll();
  EXPECT_EQ(33768u, info.dwYpos);
  EXPECT_EQ(0x80000000u, info.dwButtons);
}

TEST_F(Joystick, ArgumentsAndMissingDevices) {
  JOYCAPSA caps;
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  EXPECT_EQ(JOYERR_PARMS, joyGetDevCapsA(2, &caps, sizeof caps));
  EXPECT_EQ(MMSYSERR_INVALPARAM, joyGetDevCapsA(JOYSTICKID1, nullptr, sizeof caps));
  EXPECT_EQ(MMSYSERR_INVALPARAM, joyGetDevCapsA(JOYSTICKID1, &caps, sizeof caps - 1));
  EXPECT_EQ(JOYERR_PARMS, joyGetPosEx(7, &info));
  info.dwSize = 40;
  EXPECT_EQ(MMSYSERR_INVALPARAM, joyGetPosEx(JOYSTICKID1, &info));
  info.dwSize = sizeof info;
  // No such joystick: an empty path, a path where nothing is.
  EXPECT_EQ(JOYERR_UNPLUGGED, joyGetDevCapsA(JOYSTICKID2, &caps, sizeof caps));
  EXPECT_EQ(JOYERR_UNPLUGGED, joyGetPosEx(JOYSTICKID2, &info));
  setenv("VNFACET_JOYSTICK_2", (folder_ / "missing").c_str(), 1);
  EXPECT_EQ(JOYERR_UNPLUGGED, joyGetDevCapsA(JOYSTICKID2, &caps, sizeof caps));
  // The failed call is expected to have zeroed caps, which started uninitialized.
  EXPECT_EQ(0u, caps.wXmax);
  EXPECT_EQ(JOYERR_UNPLUGGED, joyGetPosEx(JOYSTICKID2, &info));
  setenv("VNFACET_JOYSTICK_2", "", 1);
}

}  // namespace

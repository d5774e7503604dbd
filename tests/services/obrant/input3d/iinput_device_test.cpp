// The table order of IInputDevice, which binary callers rely on: the slot of
// each operation (tests/support/table_slot.h).
#include <gtest/gtest.h>

#include <cstddef>

#include "services/obrant/input3d/iinput_device.h"
#include "tests/support/table_slot.h"

namespace {

using vnf_test::SlotOf;

// Each expected value is a zero-based entry position that SlotOf reports. Reordering the
// declarations or inserting a virtual method ahead of one would shift every later slot and fail
// here.
TEST(InputDeviceInterface, HasItsFourteenSlotsInOrder) {
  EXPECT_EQ(0u, SlotOf(&IInputDevice::QueryInterface));
  EXPECT_EQ(2u, SlotOf(&IInputDevice::Release));
  EXPECT_EQ(3u, SlotOf(&IInputDevice::Open));
  EXPECT_EQ(4u, SlotOf(&IInputDevice::Close));
  EXPECT_EQ(5u, SlotOf(&IInputDevice::GetProperty));
  EXPECT_EQ(6u, SlotOf(&IInputDevice::SetProperty));
  EXPECT_EQ(7u, SlotOf(&IInputDevice::GetNewData));
  EXPECT_EQ(8u, SlotOf(&IInputDevice::SetNewData));
  EXPECT_EQ(9u, SlotOf(&IInputDevice::SetThreadState));
  EXPECT_EQ(10u, SlotOf(&IInputDevice::ReadReport));
  EXPECT_EQ(11u, SlotOf(&IInputDevice::Reserved1));
  EXPECT_EQ(12u, SlotOf(&IInputDevice::Reserved2));
  EXPECT_EQ(13u, SlotOf(&IInputDevice::Reserved3));
}

// The offsets pin the layout. reservedValues spans bytes 16 to 64, which is 48 bytes. rx at 88
// leaves 24 bytes for tx, ty and tz, three 8-byte values. rz at 104 sits 16 bytes past rx, after
// ry.
TEST(InputDeviceInterface, ReportFieldsSitAtTheirOffsets) {
  EXPECT_EQ(4u, offsetof(InputReport, time));
  EXPECT_EQ(8u, offsetof(InputReport, flags));
  EXPECT_EQ(12u, offsetof(InputReport, buttons));
  EXPECT_EQ(16u, offsetof(InputReport, reservedValues));
  EXPECT_EQ(64u, offsetof(InputReport, tx));
  EXPECT_EQ(88u, offsetof(InputReport, rx));
  EXPECT_EQ(104u, offsetof(InputReport, rz));
}

}  // namespace

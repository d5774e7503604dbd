/*
 * Tests the process-wide service object count and the shared input device slot it guards. Releases
 * never take the count below zero, and a release that ends at zero closes the slot's device
 * through ReleaseSharedInputDevice. Every test first calls DrainServiceObjects, because the count
 * and the slot are global and carry over between tests.
 */
#include <gtest/gtest.h>

#include "services/obrant/input3d/service_object_count.h"
#include "tests/services/obrant/input3d/counting_device.h"
#include "tests/support/virtual_clock.h"

namespace {

using vnf_test::CountingDevice;
using vnf_test::SharedSlotFixture;

// At a count of zero a release still closes the fixture's device and clears the slot, even with no
// matching add.
TEST(ServiceObjectCount, ReleaseAtZeroStaysAtZeroAndStillEmptiesTheSlot) {
  vnf_test::DrainServiceObjects();
  ReleaseServiceObject();
  EXPECT_EQ(0, ServiceObjectCount());

  CountingDevice device;
  SharedSlotFixture slot(&device);
  ReleaseServiceObject();
  EXPECT_EQ(0, ServiceObjectCount());
  EXPECT_EQ(1, device.closes.load());
  EXPECT_EQ(nullptr, SharedInputDevice().device);
  EXPECT_EQ(0, SharedInputDevice().userCount);
  // An emptied slot is left alone.
  ReleaseServiceObject();
  EXPECT_EQ(1, device.closes.load());
}

TEST(ServiceObjectCount, OnlyTheLastReleaseClosesTheSharedDevice) {
  vnf_test::DrainServiceObjects();
  CountingDevice device;
  SharedSlotFixture slot(&device);
  // The count goes to 2, then back to 1 with the device still open; only the release that reaches
  // 0 closes it.
  AddServiceObject();
  AddServiceObject();
  ReleaseServiceObject();
  EXPECT_EQ(1, ServiceObjectCount());
  EXPECT_EQ(0, device.closes.load());
  EXPECT_EQ(&device, SharedInputDevice().device);
  ReleaseServiceObject();
  EXPECT_EQ(0, ServiceObjectCount());
  EXPECT_EQ(1, device.closes.load());
}

TEST(ServiceObjectCount, SharedDeviceClosesOnlyWhenItsLastUserGoesAndNeedsAFullSlot) {
  struct Case {
    const char* what;
    LONG users;
    ULONG active;
    bool withHandle;
    int closes;
    LONG usersAfter;
  } cases[] = {
      {"two users", 2, 1, true, 0, 1},
      {"inactive", 1, 0, true, 0, 1},
      {"no wait handle", 1, 1, false, 0, 1},
      {"last user", 1, 1, true, 1, 0},
  };
  // Only an active slot that has a wait handle changes. Its user count drops, 2 to 1 with no close
  // and 1 to 0 with a close, while an inactive or handleless slot keeps 1 and stays open.
  for (const Case& c : cases) {
    vnf_test::DrainServiceObjects();
    CountingDevice device;
    SharedSlotFixture slot(&device, c.users);
    SharedInputDevice().active = c.active;
    if (!c.withHandle) SharedInputDevice().waitHandle = nullptr;
    ReleaseSharedInputDevice();
    EXPECT_EQ(c.closes, device.closes.load()) << c.what;
    EXPECT_EQ(c.usersAfter, SharedInputDevice().userCount) << c.what;
  }
}

TEST(ServiceObjectCount, StructuredExceptionFromCloseIsDropped) {
  vnf_test::DrainServiceObjects();
  CountingDevice device;
  device.raiseOnClose = true;
  SharedSlotFixture slot(&device);
  EXPECT_NO_THROW(ReleaseServiceObject());
  EXPECT_EQ(1, device.closes.load());
  EXPECT_EQ(nullptr, SharedInputDevice().device);
}

TEST(ServiceObjectCount, WaitsForTheSharedHandleAtMostFiveSeconds) {
  vnf_test::DrainServiceObjects();
  vnf_test::VirtualClock clock;
  CountingDevice device;
  SharedSlotFixture slot(&device);
  HANDLE unsignalled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE own = SharedInputDevice().waitHandle;
  // The manual-reset event is never signalled, so the wait must run to its timeout, and the device
  // is closed anyway.
  SharedInputDevice().waitHandle = unsignalled;
  DWORD start = GetTickCount();
  ReleaseSharedInputDevice();
  EXPECT_GE(GetTickCount() - start, 5000u);
  EXPECT_LT(GetTickCount() - start, 5000u + kHookedWaitStep);
  EXPECT_EQ(1, device.closes.load());
  SharedInputDevice().waitHandle = own;
  CloseHandle(unsignalled);
}

}  // namespace

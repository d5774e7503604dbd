#include <gtest/gtest.h>

#include <thread>

#include "services/obrant/input3d/service_object_count.h"
#include "tests/services/obrant/input3d/counting_device.h"

namespace {

// Two releases racing at a count of 1 (the object and a stray release) and
// at 2: the count never goes below 0, and the shared device is closed once.
TEST(ServiceObjectCountThreads, TwoThreadsReleasingAtOnceCloseTheSharedDeviceOnce) {
  for (LONG start : {1, 2}) {
    for (int round = 0; round < 200; ++round) {
      vnf_test::DrainServiceObjects();
      vnf_test::CountingDevice device;
      vnf_test::SharedSlotFixture slot(&device);
      for (LONG i = 0; i < start; ++i) AddServiceObject();
      std::thread a(ReleaseServiceObject);
      std::thread b(ReleaseServiceObject);
      a.join();
      b.join();
      ASSERT_EQ(0, ServiceObjectCount()) << start << " " << round;
      ASSERT_EQ(1, device.closes.load()) << start << " " << round;
    }
  }
}

}  // namespace

// The device object's worker protocol against a simulated device on a
// pseudo-terminal, on the virtual clock: the device answers whenever a
// thread of the test or of the worker pauses.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/file.h"
#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/serial_link.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/pty_device.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/virtual_clock.h"

namespace {

using vnf_test::DeviceRef;

constexpr DWORD kCloseLimitMs = 5000;

class DeviceWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    PortMask = 0;
    pty_.Answer(vnf_test::TestDeviceAnswers);
    clock_.OnTick([this] {
      pty_.Pump();
      if (streaming_.load()) pty_.SendWhatFits(StreamChunk());
    });
    baseline_ = InputDevice::LiveObjects();
  }
  void TearDown() override {
    // No worker may outlive the clock and the pty it uses.
    EXPECT_TRUE(WaitFor([this] { return InputDevice::LiveObjects() == baseline_; }, 20000));
    clock_.OnTick(nullptr);
  }

  static std::string StreamChunk() {
    std::string chunk;
    for (int i = 0; i < 40; ++i) chunk += "M 0.5 0 0 0 0 0\r";
    return chunk;
  }
  // Pauses on the virtual clock until done() holds; false after limitMs. The
  // limits are generous: these pauses move the clock faster than the worker.
  bool WaitFor(const std::function<bool()>& done, DWORD limitMs = 60000) {
    return clock_.PauseUntil(done, limitMs);
  }
  bool PortIsFree() {
    HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    CloseHandle(port);
    return true;
  }
  size_t Count(const std::string& what) {
    std::string all = pty_.Received();
    size_t n = 0;
    for (size_t at = 0; (at = all.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }

  RegistrySandbox sandbox_;
  vnf_test::NoPorts noPorts_;
  vnf_test::VirtualClock clock_;
  vnf_test::TestDriverInstalled driver_;
  vnf_test::PtyDevice pty_{"COM1"};
  std::atomic<bool> streaming_{false};
  LONG baseline_ = 0;
};

TEST_F(DeviceWorker, OpenReportsAndCloseWithinFiveSeconds) {
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  const char* name = nullptr;
  ASSERT_EQ(S_OK, device->GetProperty(kInputPropertyDeviceName, &name));
  EXPECT_STREQ("Test device 1.0", name);
  EXPECT_EQ(0u, device->GetNewData());

  pty_.Send("M 0.5 0 0 0 0 0.25\r");
  ASSERT_TRUE(WaitFor([&] { return device->GetNewData() == 1; }));
  InputReport out{};
  ASSERT_EQ(S_OK, device->ReadReport(&out));
  EXPECT_DOUBLE_EQ(10.0, out.tx);  // gain 20, translation and rotation on
  EXPECT_DOUBLE_EQ(0.03125, out.rz);
  EXPECT_EQ(2u, out.flags);
  EXPECT_NE(0u, out.time);
  EXPECT_EQ(0u, device->GetNewData());

  {
    // Close's wait then lasts only as long as the worker pauses.
    vnf_test::VirtualClock::Hold hold(&clock_);
    DWORD start = clock_.Now();
    EXPECT_EQ(S_OK, device->Close());
    EXPECT_LT(clock_.Now() - start, kCloseLimitMs);
  }
  EXPECT_TRUE(PortIsFree());
  // And again, on the same object.
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(DeviceWorker, DeviceReleasedWhileOpenIsClosedFirst) {
  {
    DeviceRef device;
    ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
    EXPECT_FALSE(PortIsFree());
  }
  EXPECT_TRUE(PortIsFree());
  EXPECT_EQ(baseline_, InputDevice::LiveObjects());
}

TEST_F(DeviceWorker, ProbedTypeStartsItsDriver) {
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceProbe));
  ULONG type = 0;
  EXPECT_EQ(S_OK, device->GetProperty(kInputPropertyDeviceType, &type));
  EXPECT_EQ(ULONG(kInputDeviceMagellan), type);
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(DeviceWorker, BeepRequestsAndKeyPackets) {
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  device->SetThreadState(StateBeepTwice);
  // The worker's return to polling after a beep replaces a request made
  // during it: the next request waits for it.
  EXPECT_TRUE(WaitFor([&] { return Count("B\r") == 2 && CurrentThreadState(device->Context()) == StatePoll; }));
  device->SetThreadState(StateBeepOnce);
  EXPECT_TRUE(WaitFor([&] { return Count("B\r") == 3; }));

  pty_.Send("K 10\r");  // halve the scales, one beep
  InputPropertyBlock block{};
  EXPECT_TRUE(WaitFor([&] {
    device->GetProperty(kInputPropertyBlock, &block);
    return block.scales[0] == 0.5;
  }));
  EXPECT_TRUE(WaitFor([&] { return Count("B\r") == 4; }));
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(DeviceWorker, StopAskedDuringABeepIsKept) {
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  vnf_test::TestDriver().stopDuringBeep = device.device;
  device->SetThreadState(StateBeepOnce);
  // The worker leaves by itself and closes its port.
  EXPECT_TRUE(WaitFor([&] { return PortIsFree(); }));
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(DeviceWorker, UnknownStatesPauseInsteadOfSpinning) {
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  int reads = vnf_test::TestDriver().reads.load();
  device->SetThreadState(5);
  // Only the worker's pauses move the clock meanwhile: ten poll intervals.
  EXPECT_TRUE(clock_.MovesBy(10 * 32));
  EXPECT_LE(vnf_test::TestDriver().reads.load() - reads, 1);
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(DeviceWorker, StreamingDeviceDoesNotStarveCloseOrAFlush) {
  DeviceRef device;
  ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  streaming_ = true;
  std::atomic<bool> reading{true};
  std::thread client([&] {
    InputReport out{};
    while (reading.load()) {
      if (device->GetNewData() != 0) device->ReadReport(&out);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The test's own pauses move the clock much faster than the worker reads a
  // stream, hence the long limits.
  const DWORD kStreamLimitMs = 600000;
  EXPECT_TRUE(WaitFor([&] { return vnf_test::TestDriver().packets.load() > 200; }, kStreamLimitMs));
  device->SetThreadState(StateFlush);
  EXPECT_TRUE(WaitFor([&] { return vnf_test::TestDriver().packets.load() > 400; }, kStreamLimitMs));
  {
    vnf_test::VirtualClock::Hold hold(&clock_);
    DWORD start = clock_.Now();
    EXPECT_EQ(S_OK, device->Close());
    EXPECT_LT(clock_.Now() - start, kCloseLimitMs);
  }
  reading = false;
  client.join();
  streaming_ = false;
  EXPECT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
  EXPECT_EQ(S_OK, device->Close());
}

TEST_F(DeviceWorker, WorkerThatOutlivesCloseKeepsTheDeviceAlive) {
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  {
    DeviceRef device;
    ASSERT_EQ(S_OK, device->Open(2, kInputDeviceMagellan));
    vnf_test::TestDriver().gate = gate;  // the next read hangs
    ASSERT_TRUE(WaitFor([&] { return vnf_test::TestDriver().waitingAtGate.load() > 0; }));
    DWORD start = clock_.Now();
    EXPECT_EQ(S_OK, device->Close());
    EXPECT_GE(clock_.Now() - start, kCloseLimitMs);
    EXPECT_EQ(INPUT_E_WORKER_RUNNING, device->Open(2, kInputDeviceMagellan));
    EXPECT_FALSE(PortIsFree());  // still the worker's
  }
  // Released while its worker runs: not freed yet.
  EXPECT_EQ(baseline_ + 1, InputDevice::LiveObjects());
  vnf_test::TestDriver().gate = nullptr;
  SetEvent(gate);
  EXPECT_TRUE(WaitFor([&] { return InputDevice::LiveObjects() == baseline_; }, 10000));
  EXPECT_TRUE(PortIsFree());
  CloseHandle(gate);
}

}  // namespace

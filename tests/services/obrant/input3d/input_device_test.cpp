/*
 * Tests a device object and its free functions without a real port, mostly through the context a
 * DeviceRef exposes. The tests set context fields directly, such as flags, gains, scales and the
 * incoming report, and then check what ReadReport, HandleDeviceButtons, DominantAxisFilter or
 * ReportHasMotion produce. Button handling is observed through the test driver's beep count and
 * the persisted InputDeviceScale render setting. Other tests check property access by id, the
 * reference counts of plain and aggregated objects, and Open's failure when no port exists.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/service_object_count.h"
#include "services/obrant/render_settings.h"
#include "tests/services/obrant/input3d/counting_device.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/pty_device.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/virtual_clock.h"

namespace {

using vnf_test::DeviceRef;

// Only the six axes are set. Value-initialisation leaves time, flags, buttons and reserved values
// at zero.
InputReport Motion(double tx, double ty, double tz, double rx, double ry, double rz) {
  InputReport r{};
  r.tx = tx, r.ty = ty, r.tz = tz, r.rx = rx, r.ry = ry, r.rz = rz;
  return r;
}

// The message names the failing case, because the callers loop over tables.
void ExpectMotion(const InputReport& expected, const InputReport& actual, const char* what) {
  EXPECT_DOUBLE_EQ(expected.tx, actual.tx) << what;
  EXPECT_DOUBLE_EQ(expected.ty, actual.ty) << what;
  EXPECT_DOUBLE_EQ(expected.tz, actual.tz) << what;
  EXPECT_DOUBLE_EQ(expected.rx, actual.rx) << what;
  EXPECT_DOUBLE_EQ(expected.ry, actual.ry) << what;
  EXPECT_DOUBLE_EQ(expected.rz, actual.rz) << what;
}

// A new device has flags 0, so ReadReport masks every axis while buttons still pass through.
// Filling out with 0x5A exposes any axis the read leaves unwritten. The read moves incoming into
// current and clears incoming.
TEST(InputDevice, FreshDeviceReadsAnAllZeroReport) {
  DeviceRef device;
  InputDeviceContext* c = device->Context();
  c->incoming = Motion(1, 2, 3, 4, 5, 6);
  c->incoming.buttons = 9;
  InputReport out;
  std::memset(&out, 0x5A, sizeof out);
  ASSERT_EQ(S_OK, device->ReadReport(&out));
  ExpectMotion(Motion(0, 0, 0, 0, 0, 0), out, "flags 0 mask every axis");
  EXPECT_EQ(9u, out.buttons);
  EXPECT_EQ(0u, device->GetNewData());
  // The incoming report was used up.
  EXPECT_EQ(0u, c->incoming.buttons);
  EXPECT_EQ(9u, c->current.buttons);
}

// Flag bit 0x10 keeps translation, 0x20 keeps rotation, and 0x40 reduces the report to one axis.
// For example, with 0x70 and input tx 0.3, ry -0.5, only ry survives because it is larger in
// magnitude.
TEST(InputDevice, ReadReportFiltersByTheFlags) {
  struct Case {
    ULONG flags;
    InputReport in;
    InputReport out;
  } cases[] = {
      {0x30, Motion(0.3, 0, 0, 0, -0.5, 0), Motion(0.3, 0, 0, 0, -0.5, 0)},
      {0x70, Motion(0.3, 0, 0, 0, -0.5, 0), Motion(0, 0, 0, 0, -0.5, 0)},
      {0x10, Motion(0.3, 0, 0, 0, -0.5, 0), Motion(0.3, 0, 0, 0, 0, 0)},
      {0x20, Motion(0.3, 0.1, 0.2, 0.4, -0.5, 0.6), Motion(0, 0, 0, 0.4, -0.5, 0.6)},
      {0x50, Motion(0.3, 0.1, -0.9, 0.4, -0.5, 0.6), Motion(0, 0, -0.9, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    DeviceRef device;
    InputDeviceContext* context = device->Context();
    // Gains of 1 make each output equal its input apart from flag filtering.
    for (double& gain : context->gains) gain = 1.0;
    context->flags = c.flags;
    context->incoming = c.in;
    InputReport out{};
    ASSERT_EQ(S_OK, device->ReadReport(&out));
    ExpectMotion(c.out, out, std::to_string(c.flags).c_str());
  }
}

TEST(InputDevice, ValuesAreScaledByScaleAndGain) {
  DeviceRef device;
  InputDeviceContext* context = device->Context();
  context->flags = 0x30;
  const double scales[6] = {2, 1, 1, 1, 1, 0.5};
  for (int i = 0; i < 6; ++i) context->properties.scales[i] = scales[i];
  context->incoming = Motion(1, 1, 1, 1, 1, 1);
  InputReport out{};
  device->ReadReport(&out);
  // The default gains: 20, 20, 0.25, 0.125, 0.125, 0.125.
  ExpectMotion(Motion(40, 20, 0.25, 0.125, 0.125, 0.0625), out, "scaled");
}

// Only the axis of largest magnitude survives. On a tie, the cases show tx beating rz and rz
// beating rx, so the earlier-visited axis is kept.
TEST(InputDevice, DominantAxisKeepsTheLargestEarliestValue) {
  struct Case {
    const char* what;
    InputReport in;
    InputReport out;
  } cases[] = {
      {"tie keeps tx", Motion(0.5, 0, 0, 0, 0, -0.5), Motion(0.5, 0, 0, 0, 0, 0)},
      {"rz larger", Motion(0.5, 0, 0, 0, 0, -0.6), Motion(0, 0, 0, 0, 0, -0.6)},
      {"rz visited before rx", Motion(0, 0, 0, 0.7, 0, -0.7), Motion(0, 0, 0, 0, 0, -0.7)},
      {"ry last", Motion(0.1, 0.2, 0.3, 0.4, 0.9, 0.5), Motion(0, 0, 0, 0, 0.9, 0)},
      {"all zero", Motion(0, 0, 0, 0, 0, 0), Motion(0, 0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    InputReport r = c.in;
    DominantAxisFilter(&r);
    ExpectMotion(c.out, r, c.what);
  }
}

// Motion requires some axis or reserved value to exceed 1e-10 in magnitude. Exactly 1e-10 does not
// count, and neither do buttons.
TEST(InputDevice, MotionMeansAValueAboveTheThreshold) {
  struct Case {
    const char* what;
    InputReport report;
    BOOL motion;
  } cases[] = {
      {"zero", Motion(0, 0, 0, 0, 0, 0), FALSE},
      {"exactly 1e-10", Motion(1e-10, -1e-10, 0, 0, 1e-10, 0), FALSE},
      {"above, negative", Motion(0, 0, 0, 0, 0, -1.1e-10), TRUE},
      {"tz", Motion(0, 0, 0.25, 0, 0, 0), TRUE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.motion, ReportHasMotion(&c.report)) << c.what;
  InputReport reserved{};
  reserved.reservedValues[5] = 2e-10;
  EXPECT_TRUE(ReportHasMotion(&reserved));
  reserved = InputReport{};
  reserved.buttons = 0xFFFF;
  EXPECT_FALSE(ReportHasMotion(&reserved));
}

// Members initialise in declaration order, so device_ exists before context_ reads it. The sandbox
// keeps the InputDeviceScale writes local to each test.
class DeviceButtons : public ::testing::Test {
 protected:
  RegistrySandbox sandbox_;
  vnf_test::TestDriverInstalled driver_;
  DeviceRef device_;
  InputDeviceContext* context_ = device_->Context();
};

// Bits 0x1 and 0x2 toggle flags 0x10 and 0x20. Bits 0x4 and 0x800 toggle 0x40, and pressing both
// toggles it once. Bit 0x10 halves the scales and 0x20 doubles them. Bit 0x40 restores flags 0x30
// and scales of 1, clears previousButtons, and takes effect after a halving pressed with it.
TEST_F(DeviceButtons, NewlyPressedButtonsActAndBeep) {
  struct Case {
    const char* what;
    ULONG flagsBefore;
    ULONG buttons;
    ULONG flagsAfter;
    double scale;
    int beeps;
    ULONG previousAfter;
  } cases[] = {
      {"translation on", 0x00, 0x001, 0x10, 1.0, 2, 0x001},
      {"translation off", 0x30, 0x001, 0x20, 1.0, 1, 0x001},
      {"rotation on", 0x10, 0x002, 0x30, 1.0, 2, 0x002},
      {"rotation off", 0x30, 0x002, 0x10, 1.0, 1, 0x002},
      {"dominant axis on", 0x30, 0x004, 0x70, 1.0, 1, 0x004},
      {"dominant axis off by bit 11", 0x70, 0x800, 0x30, 1.0, 2, 0x800},
      {"both dominant-axis bits toggle once", 0x30, 0x804, 0x70, 1.0, 1, 0x804},
      {"halve", 0x30, 0x010, 0x30, 0.5, 1, 0x010},
      {"double", 0x30, 0x020, 0x30, 2.0, 1, 0x020},
      {"halve and double", 0x30, 0x030, 0x30, 1.0, 2, 0x030},
      {"reset", 0x40, 0x040, 0x30, 1.0, 1, 0},
      {"reset after halving", 0x00, 0x050, 0x30, 1.0, 2, 0},
      {"no button", 0x30, 0x000, 0x30, 1.0, 0, 0},
  };
  for (const Case& c : cases) {
    context_->flags = c.flagsBefore;
    // Clearing previousButtons makes every bit in the case count as newly pressed.
    context_->previousButtons = 0;
    for (double& scale : context_->properties.scales) scale = 1.0;
    // The device type decides whether DeviceBeep reaches the driver.
    context_->deviceType = kInputDeviceMagellan;
    vnf_test::TestDriver().beeps = 0;
    HandleDeviceButtons(context_, c.buttons);
    EXPECT_EQ(c.flagsAfter, context_->flags) << c.what;
    for (double scale : context_->properties.scales) EXPECT_DOUBLE_EQ(c.scale, scale) << c.what;
    EXPECT_EQ(c.beeps, vnf_test::TestDriver().beeps.load()) << c.what;
    EXPECT_EQ(c.previousAfter, context_->previousButtons) << c.what;
    EXPECT_DOUBLE_EQ(c.scale, ReadRenderDouble("InputDeviceScale", -1.0)) << c.what;
  }
}

// Only a button that was not down at the last call acts. The first 0x10 halves scale 1 to 0.5, the
// two held calls change nothing, the release clears it, and the next press gives 0.25. That makes
// two actions and two beeps.
TEST_F(DeviceButtons, HeldButtonActsOnceUntilReleased) {
  context_->deviceType = kInputDeviceMagellan;
  const ULONG presses[] = {0x10, 0x10, 0x10, 0x00, 0x10};
  const double scales[] = {0.5, 0.5, 0.5, 0.5, 0.25};
  for (size_t i = 0; i < 5; ++i) {
    HandleDeviceButtons(context_, presses[i]);
    EXPECT_DOUBLE_EQ(scales[i], context_->properties.scales[3]) << i;
  }
  EXPECT_EQ(2, vnf_test::TestDriver().beeps.load());
}

TEST_F(DeviceButtons, OnlySerialDeviceTypesBeep) {
  // Null, joystick and the unlisted types 0 and 5 never reach the driver, while Magellan passes
  // the count of 2 through.
  for (ULONG type : {ULONG(kInputDeviceNull), ULONG(kInputDeviceJoystick), 0u, 5u}) {
    context_->deviceType = type;
    DeviceBeep(context_, 2);
    EXPECT_EQ(0, vnf_test::TestDriver().beeps.load()) << type;
  }
  context_->deviceType = kInputDeviceMagellan;
  DeviceBeep(context_, 2);
  EXPECT_EQ(2, vnf_test::TestDriver().beeps.load());
}

// The name comes back as a pointer into the context's own buffer, and SetProperty refuses it. The
// property block round-trips byte for byte. Unhandled ids give E_NOTIMPL both ways, and a null
// pointer for a handled id gives E_POINTER.
TEST(InputDevice, PropertiesAnswerByIdAndTestTheirPointers) {
  DeviceRef device;
  InputDeviceContext* context = device->Context();
  std::strcpy(context->deviceName, "name");
  context->deviceType = 3;
  ULONG type = 0;
  EXPECT_EQ(S_OK, device->GetProperty(kInputPropertyDeviceType, &type));
  EXPECT_EQ(3u, type);
  const char* name = nullptr;
  EXPECT_EQ(S_OK, device->GetProperty(kInputPropertyDeviceName, &name));
  EXPECT_EQ(context->deviceName, name);
  InputPropertyBlock block;
  // The 0x11 fill makes the memcmp check every byte of the block, not only the scale that was set.
  std::memset(&block, 0x11, sizeof block);
  block.scales[0] = 3.5;
  EXPECT_EQ(S_OK, device->SetProperty(kInputPropertyBlock, &block));
  EXPECT_DOUBLE_EQ(3.5, context->properties.scales[0]);
  InputPropertyBlock back{};
  EXPECT_EQ(S_OK, device->GetProperty(kInputPropertyBlock, &back));
  EXPECT_EQ(0, std::memcmp(&block, &back, sizeof block));

  EXPECT_EQ(E_INVALIDARG, device->SetProperty(kInputPropertyDeviceName, "x"));
  for (ULONG id : {0u, 1u, 3u, 4u, 6u, 8u, 10u}) {
    EXPECT_EQ(E_NOTIMPL, device->GetProperty(id, &back)) << id;
    EXPECT_EQ(E_NOTIMPL, device->SetProperty(id, &back)) << id;
  }
  for (ULONG id : {2u, 5u, 9u}) EXPECT_EQ(E_POINTER, device->GetProperty(id, nullptr)) << id;
  EXPECT_EQ(E_POINTER, device->SetProperty(kInputPropertyBlock, nullptr));
  EXPECT_EQ(E_POINTER, device->ReadReport(nullptr));
  // Reserved1 answers 0 while the other reserved methods refuse. The new-data count and the thread
  // state are stored as given.
  EXPECT_EQ(0u, device->Reserved1(7));
  EXPECT_EQ(E_NOTIMPL, device->Reserved2(1, 2, 3));
  EXPECT_EQ(E_NOTIMPL, device->Reserved3(1, 2));
  EXPECT_EQ(S_OK, device->SetNewData(5));
  EXPECT_EQ(5u, device->GetNewData());
  EXPECT_EQ(S_OK, device->SetThreadState(9));
  EXPECT_EQ(9u, context->threadState);
}

// The object starts at count 0, and the Initialize call counts it as one service object. Tracing
// the counts, inner AddRef gives 1, the two successful queries give 3, AddRef gives 4, and the
// four releases return 3, 2, 1, 0, which frees it. Identity queries return the inner object, not
// the IInputDevice face.
TEST(InputDevice, InterfacesAndCountsOfAPlainObject) {
  vnf_test::DrainServiceObjects();
  InputDevice* device = new InputDevice(nullptr);
  IInputDeviceInner* inner = device->Inner();
  EXPECT_EQ(1u, inner->AddRef());
  EXPECT_EQ(S_OK, inner->Initialize());
  EXPECT_EQ(1, ServiceObjectCount());
  // A non-null start value shows that a failed query writes nullptr.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, inner->QueryInterface(IID_IStream, &out));
  EXPECT_EQ(nullptr, out);
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IInputDevice, &out));
  IInputDevice* face = static_cast<IInputDevice*>(out);
  EXPECT_EQ(static_cast<IInputDevice*>(device), face);
  ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, &out));
  EXPECT_EQ(static_cast<IUnknown*>(inner), out);
  EXPECT_EQ(4u, face->AddRef());
  EXPECT_EQ(3u, face->Release());
  EXPECT_EQ(2u, face->Release());
  EXPECT_EQ(1u, inner->Release());
  EXPECT_EQ(0u, inner->Release());
  EXPECT_EQ(0, ServiceObjectCount());
}

// A Release at zero returns 0 and frees nothing. Only a Release that brings the count from 1 to 0
// destroys the object.
TEST(InputDevice, SurplusReleaseAtZeroFreesNothing) {
  LONG live = InputDevice::LiveObjects();
  InputDevice* device = new InputDevice(nullptr);
  EXPECT_EQ(0u, device->Inner()->Release());
  EXPECT_EQ(0u, device->Inner()->Release());
  EXPECT_EQ(live + 1, InputDevice::LiveObjects());
  EXPECT_EQ(1u, device->Inner()->AddRef());
  EXPECT_EQ(0u, device->Inner()->Release());
  EXPECT_EQ(live, InputDevice::LiveObjects());
}

// The outer object of an aggregate: counts what the device forwards to it.
struct Outer : IUnknown {
  int addRefs = 0;
  int releases = 0;
  // Every query returns the outer object itself, enough to see that the device forwards.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  // These counts record calls only and never free anything.
  ULONG AddRef() override { return ULONG(++addRefs); }
  ULONG Release() override { return ULONG(++releases); }
};

// With a controller, the device's own QueryInterface, AddRef and Release go to the outer object,
// while the inner interface keeps the device's own count. The final inner Release frees it.
TEST(InputDevice, AggregatedObjectForwardsToItsController) {
  Outer outer;
  InputDevice* device = new InputDevice(&outer);
  device->Inner()->AddRef();
  void* out = nullptr;
  EXPECT_EQ(S_OK, device->QueryInterface(IID_IInputDevice, &out));
  EXPECT_EQ(&outer, out);
  device->AddRef();
  device->Release();
  EXPECT_EQ(1, outer.addRefs);
  EXPECT_EQ(1, outer.releases);
  EXPECT_EQ(0u, device->Inner()->Release());
}

// Without a port, Open still starts a worker, which ends without a read and with no new data. A
// failed Open leaves Close returning S_OK, repeatedly.
TEST(InputDevice, OpenWithoutAPortStartsAWorkerThatEndsAtOnce) {
  vnf_test::NoPorts noPorts;
  vnf_test::VirtualClock clock;
  vnf_test::TestDriverInstalled driver;
  DeviceRef device;
  EXPECT_EQ(E_NOINTERFACE, device->Open(1, kInputDeviceMagellan));
  ASSERT_NE(nullptr, device->Context()->thread);
  {
    // The wait lasts as long as the worker pauses, however slowly it runs.
    vnf_test::VirtualClock::Hold hold(&clock);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(device->Context()->thread, 5000));
  }
  EXPECT_FALSE(device->WorkerRunning());
  EXPECT_EQ(0, vnf_test::TestDriver().reads.load());
  EXPECT_EQ(0u, device->GetNewData());
  EXPECT_EQ(S_OK, device->Close());
  // No driver for the type, or a port index without a port: nothing starts.
  struct Case {
    ULONG portIndex, deviceType;
  } cases[] = {{6, kInputDeviceMagellan}, {1, 5}, {2, 6}, {11, kInputDeviceJoystick}, {3, kInputDeviceProbe}};
  for (const Case& c : cases) {
    EXPECT_EQ(E_NOINTERFACE, device->Open(c.portIndex, c.deviceType)) << c.portIndex << " " << c.deviceType;
    EXPECT_EQ(S_OK, device->Close());
  }
  EXPECT_EQ(S_OK, device->Close());
}

// The static device exists before any test makes one, and it carries the default translation gain
// of 20.
TEST(InputDevice, StaticDeviceIsBuiltAtStartUp) {
  ASSERT_NE(nullptr, StaticInputDevice());
  InputReport out{};
  EXPECT_EQ(S_OK, StaticInputDevice()->ReadReport(&out));
  EXPECT_DOUBLE_EQ(20.0, StaticInputDevice()->Context()->gains[0]);
}

}  // namespace

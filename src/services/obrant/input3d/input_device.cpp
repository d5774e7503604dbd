/*
 * Implements the aggregatable 3D input device. Its inner unknown counts client references, and
 * IInputDevice forwards IUnknown to the controlling unknown. Open resets the shared context under
 * its lock, resolves port and type (probing when asked) and starts the type's driver. The driver's
 * worker fills the incoming report, which ReadReport moves to current through the filters.
 * Lifetime rests on two counts: refs_ for clients, whose last release retires the device, and
 * holds_ for the owner plus each worker, whose last release deletes it.
 */
#include "services/obrant/input3d/input_device.h"

#include <cstring>
#include <new>

#include "platform/file.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/input_driver.h"
#include "services/obrant/input3d/serial_link.h"
#include "services/obrant/input3d/service_object_count.h"

namespace {

// Open sets this poll interval. Because it is non-zero, the serial worker's PausePollInterval
// sleeps it instead of its own default.
constexpr ULONG kOpenPollIntervalMs = 32;
// Close waits at most this long for the worker. It then drops the thread handle anyway, and the
// worker's own hold keeps the device alive until it ends.
constexpr DWORD kCloseWaitMs = 5000;
// In the context's axis order tx, ty, tz, rx, ry, rz; a serial driver's start overwrites them with
// its own gains.
constexpr double kDefaultGains[6] = {20.0, 20.0, 0.25, 0.125, 0.125, 0.125};

InputDevice* g_staticDevice = nullptr;
// Raised by each constructor and lowered by each destructor; LiveObjects reads it.
LONG volatile g_liveDevices = 0;

}  // namespace

// Zeroing first leaves every handle NULL, so the destructor and Open close only what was really
// made. The lock is ready before anything can start a worker.
InputDevice::InputDevice(IUnknown* controllingUnknown) : inner_(this), controllingUnknown_(controllingUnknown) {
  std::memset(&context_, 0, sizeof context_);
  context_.device = this;
  InitializeCriticalSection(&context_.lock);
  SetDefaults();
  InterlockedIncrement(&g_liveDevices);
}

InputDevice::~InputDevice() {
  // A device is freed only after its worker let it go, so the handles left
  // are the device's own.
  if (context_.thread != nullptr) CloseHandle(context_.thread);
  if (context_.initEvent != nullptr) CloseHandle(context_.initEvent);
  if (context_.port != nullptr) CloseHandle(context_.port);
  DeleteCriticalSection(&context_.lock);
  InterlockedDecrement(&g_liveDevices);
}

LONG InputDevice::LiveObjects() { return __atomic_load_n(&g_liveDevices, __ATOMIC_SEQ_CST); }

InputDevice* InputDevice::FromContext(InputDeviceContext* context) {
  return static_cast<InputDevice*>(context->device);
}

void InputDevice::SetDefaults() {
  for (int i = 0; i < 6; ++i) {
    context_.gains[i] = kDefaultGains[i];
    context_.properties.scales[i] = 1.0;
  }
}

HRESULT InputDevice::InnerQueryInterface(REFIID iid, void** out) {
  // A hit counts on the inner unknown, also IInputDevice, whose AddRef would
  // go to the controlling unknown.
  static const ComInterfaceEntry kInterfaces[] = {
      MemberEntry(IID_IUnknown, &InputDevice::inner_),
      InterfaceEntry<InputDevice, IInputDevice>(IID_IInputDevice),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, iid, out, kQueryCountOnFirstEntry);
}

ULONG InputDevice::InnerAddRef() { return refs_.AddRef(); }

// The callback runs when the client count falls to zero. Retire closes the device and drops the
// owner's hold, so deletion waits for any worker still holding.
ULONG InputDevice::InnerRelease() {
  return refs_.Release([this] {
    ReleaseServiceObject();
    // A device let go while open is closed first; a worker that outlives
    // Close's wait keeps the device until it ends.
    Retire();
  });
}

HRESULT InputDevice::InnerInitialize() {
  AddServiceObject();
  return S_OK;
}

// These go to the outer object when aggregated, else to inner_, so clients of an aggregate share
// the outer object's count.
HRESULT InputDevice::QueryInterface(REFIID iid, void** out) { return Controlling()->QueryInterface(iid, out); }
ULONG InputDevice::AddRef() { return Controlling()->AddRef(); }
ULONG InputDevice::Release() { return Controlling()->Release(); }

void InputDevice::HoldForWorker() { holds_.AddRef(); }

void InputDevice::LetGo() {
  holds_.Release([this] { delete this; });
}

// holds_ is the owner's hold plus one per worker. A value above 1 means a worker started by
// StartInputWorker has not yet reached EndInputWorker.
bool InputDevice::WorkerRunning() const { return holds_.Value() > 1; }

// If Close gave up waiting, the worker's hold survives LetGo, and the device is deleted when that
// worker ends.
void InputDevice::Retire() {
  Close();
  LetGo();
}

HRESULT InputDevice::Open(ULONG portIndex, ULONG deviceType) {
  // The context belongs to the worker of an earlier Open until it ends.
  if (WorkerRunning()) return INPUT_E_WORKER_RUNNING;
  {
    // The new index, type, interval and a fresh auto-reset init event are in place before any
    // worker can read the context.
    CriticalSectionLock lock(&context_.lock);
    // What an Open without a Close left: its worker has ended.
    if (context_.thread != nullptr) CloseHandle(context_.thread);
    if (context_.initEvent != nullptr) CloseHandle(context_.initEvent);
    if (context_.port != nullptr) CloseHandle(context_.port);
    context_.thread = nullptr;
    context_.port = nullptr;
    context_.portIndex = portIndex;
    context_.deviceType = deviceType;
    context_.pollInterval = kOpenPollIntervalMs;
    context_.initEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetDefaults();
  }
  HANDLE port = nullptr;
  // With the auto-probe index, only the probe type searches; AutoProbeDevice hands back the index
  // and type it found. Any other type leaves port NULL here.
  if (portIndex == ULONG(kPortIndexAutoProbe)) {
    if (deviceType == kInputDeviceProbe) {
      int index = 0, type = 0;
      port = AutoProbeDevice(&index, &type);
      portIndex = ULONG(index);
      deviceType = ULONG(type);
    }
  } else {
    port = OpenPortByIndex(int(portIndex));
    if (deviceType == kInputDeviceProbe) deviceType = ProbeDevice(port);
  }
  {
    // Published under the lock, since the driver's start and its worker read these fields from the
    // context.
    CriticalSectionLock lock(&context_.lock);
    context_.portIndex = portIndex;
    context_.deviceType = deviceType;
    context_.port = port;
  }
  // With no driver, or no start, no worker runs and thread stays NULL; the result still depends
  // only on whether a port was had.
  const InputDriver* driver = FindInputDriver(deviceType);
  if (driver != nullptr && driver->start != nullptr) {
    HANDLE thread = driver->start(&context_);
    context_.thread = thread;
  }
  return port != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT InputDevice::Close() {
  {
    CriticalSectionLock lock(&context_.lock);
    // The worker's SetStateUnlessStopped never overwrites StateStop, so the worker leaves its loop
    // at its next state check.
    context_.threadState = StateStop;
  }
  if (context_.thread != nullptr) {
    WaitForSingleObject(context_.thread, kCloseWaitMs);
    CloseHandle(context_.thread);
    context_.thread = nullptr;
  }
  CriticalSectionLock lock(&context_.lock);
  if (context_.initEvent != nullptr) {
    CloseHandle(context_.initEvent);
    context_.initEvent = nullptr;
  }
  // A serial worker closes its own port as it leaves; a port that no worker
  // owns would otherwise stay open until the process ends.
  if (context_.port != nullptr && !WorkerRunning()) {
    CloseHandle(context_.port);
    context_.port = nullptr;
  }
  return S_OK;
}

// An unknown id gives E_NOTIMPL even when out is NULL.
HRESULT InputDevice::GetProperty(ULONG id, void* out) {
  if (id != kInputPropertyDeviceType && id != kInputPropertyDeviceName && id != kInputPropertyBlock)
    return E_NOTIMPL;
  if (out == nullptr) return E_POINTER;
  CriticalSectionLock lock(&context_.lock);
  switch (id) {
    case kInputPropertyDeviceType: *static_cast<ULONG*>(out) = context_.deviceType; break;
    // A pointer into the context, not a copy: it is valid only while the device lives. For the
    // block, out must hold all 296 bytes.
    case kInputPropertyDeviceName: *static_cast<const char**>(out) = context_.deviceName; break;
    default: std::memcpy(out, &context_.properties, sizeof context_.properties); break;
  }
  return S_OK;
}

HRESULT InputDevice::SetProperty(ULONG id, const void* in) {
  // The name is read-only; the type cannot be set either and gives E_NOTIMPL.
  if (id == kInputPropertyDeviceName) return E_INVALIDARG;
  if (id != kInputPropertyBlock) return E_NOTIMPL;
  if (in == nullptr) return E_POINTER;
  CriticalSectionLock lock(&context_.lock);
  std::memcpy(&context_.properties, in, sizeof context_.properties);
  return S_OK;
}

ULONG InputDevice::GetNewData() {
  CriticalSectionLock lock(&context_.lock);
  return context_.newData;
}

HRESULT InputDevice::SetNewData(ULONG value) {
  CriticalSectionLock lock(&context_.lock);
  context_.newData = value;
  return S_OK;
}

HRESULT InputDevice::SetThreadState(ULONG state) {
  CriticalSectionLock lock(&context_.lock);
  context_.threadState = state;
  return S_OK;
}

HRESULT InputDevice::ReadReport(InputReport* out) {
  if (out == nullptr) return E_POINTER;
  CriticalSectionLock lock(&context_.lock);
  // previous keeps the report handed out last time. Zeroing incoming and clearing newData
  // afterwards means a second read with no new sample hands out the filtered zeroed report.
  context_.previous = context_.current;
  context_.current = context_.incoming;
  ApplyReportFilters(&context_);
  *out = context_.current;
  context_.newData = 0;
  std::memset(&context_.incoming, 0, sizeof context_.incoming);
  return S_OK;
}

ULONG InputDevice::Reserved1(ULONG_PTR) { return 0; }
HRESULT InputDevice::Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR) { return E_NOTIMPL; }
HRESULT InputDevice::Reserved3(ULONG_PTR, ULONG_PTR) { return E_NOTIMPL; }

// A failed allocation leaves the static device NULL, which StaticInputDeviceMade reports.
void CreateStaticInputDevice() { g_staticDevice = new (std::nothrow) InputDevice(nullptr); }

void DestroyStaticInputDevice() {
  // Retire, not Release: the static device holds no client references, so its owner's hold is
  // dropped directly.
  if (g_staticDevice != nullptr) g_staticDevice->Retire();
  g_staticDevice = nullptr;
}

InputDevice* StaticInputDevice() { return g_staticDevice; }

// InputDevice: the object through which a client uses one 3D input device.
// Aggregatable: a non-delegating inner IUnknown (with Initialize as its
// fourth slot) and IInputDevice, whose IUnknown slots forward to the
// controlling unknown. Open starts the driver of the device's type, whose
// worker thread leaves each sample in the incoming report; ReadReport hands
// it out filtered and scaled.
#pragma once

#include "platform/com_object.h"
#include "services/obrant/input3d/iinput_device.h"
#include "services/obrant/input3d/input_device_context.h"

// The inner unknown's table: IUnknown's three slots and Initialize.
struct IInputDeviceInner : IUnknown {
  virtual HRESULT Initialize() = 0;
};

// Open's answer while a worker of an earlier Open still runs.
#define INPUT_E_WORKER_RUNNING HRESULT_FROM_WIN32(170L /* ERROR_BUSY */)

class InputDevice final : public IInputDevice {
 public:
  // NULL: not aggregated. Made with new; its last Release frees it.
  explicit InputDevice(IUnknown* controllingUnknown = nullptr);
  InputDevice(const InputDevice&) = delete;
  InputDevice& operator=(const InputDevice&) = delete;

  IInputDeviceInner* Inner() { return &inner_; }
  InputDeviceContext* Context() { return &context_; }
  static InputDevice* FromContext(InputDeviceContext* context);

  HRESULT InnerQueryInterface(REFIID iid, void** out);
  ULONG InnerAddRef();
  ULONG InnerRelease();
  HRESULT InnerInitialize();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Open(ULONG portIndex, ULONG deviceType) override;
  HRESULT Close() override;
  HRESULT GetProperty(ULONG id, void* out) override;
  HRESULT SetProperty(ULONG id, const void* in) override;
  ULONG GetNewData() override;
  HRESULT SetNewData(ULONG value) override;
  HRESULT SetThreadState(ULONG state) override;
  HRESULT ReadReport(InputReport* out) override;
  ULONG Reserved1(ULONG_PTR a) override;
  HRESULT Reserved2(ULONG_PTR a, ULONG_PTR b, ULONG_PTR c) override;
  HRESULT Reserved3(ULONG_PTR a, ULONG_PTR b) override;

  // The worker's hold: a device is freed only when its owner and every
  // worker started on it have let it go.
  void HoldForWorker();
  void LetGo();
  bool WorkerRunning() const;
  // Closes the device and lets the owner's hold go: for an object that is
  // not reference counted (the module's static device).
  void Retire();
  // The objects not yet freed, the module's static device included.
  static LONG LiveObjects();

 private:
  ~InputDevice();

  struct InnerUnknown final : IInputDeviceInner {
    explicit InnerUnknown(InputDevice* device) : owner(device) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return owner->InnerQueryInterface(iid, out); }
    ULONG AddRef() override { return owner->InnerAddRef(); }
    ULONG Release() override { return owner->InnerRelease(); }
    HRESULT Initialize() override { return owner->InnerInitialize(); }
    InputDevice* owner;
  };

  IUnknown* Controlling() { return controllingUnknown_ != nullptr ? controllingUnknown_ : &inner_; }
  void SetDefaults();

  InnerUnknown inner_;
  InputDeviceContext context_;
  // A release at 0 is a caller's surplus release: it frees nothing twice.
  RefCount<InterlockedCount, 0, ReleaseAtZero::kIgnore> refs_;
  // The owner's hold and one per worker started.
  RefCount<InterlockedCount, 1> holds_;
  IUnknown* controllingUnknown_;
};

// The module's static device: built at start-up, never opened by the module.
void CreateStaticInputDevice();
void DestroyStaticInputDevice();
InputDevice* StaticInputDevice();

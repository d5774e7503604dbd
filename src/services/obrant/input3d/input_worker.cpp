#include <cstring>

#include "platform/file.h"
#include "platform/threads.h"
#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/input_device_context.h"
#include "services/obrant/input3d/input_driver.h"
#include "services/obrant/input3d/packet_line.h"
#include "services/obrant/render_settings.h"

namespace {

constexpr ULONG kSerialPollDefaultMs = 50;
constexpr DWORD kPortClosePauseMs = 1000;
// A device that streams faster than the worker drops would otherwise keep
// the worker (and, after a report, the device lock) for ever.
constexpr int kMaxDroppedPackets = 64;

void DropWaitingPackets(InputDeviceContext* context, const InputDriver* driver, InputReport* report) {
  for (int i = 0; i < kMaxDroppedPackets && driver->readPacket(context, report); ++i) {
  }
}

void PollOnce(InputDeviceContext* context, const InputDriver* driver) {
  InputReport local;
  std::memset(&local, 0, sizeof local);
  driver->readPacket(context, &local);
  CriticalSectionLock lock(&context->lock);
  const bool reportWaits = context->newData != 0;
  const ULONG waitingButtons = context->incoming.buttons;
  if (ReportHasMotion(&local)) {
    context->newData = 1;
    context->incoming = local;
    context->incoming.time = GetTickCount();
    // Only the latest motion counts; packets already queued behind it lose
    // their motion, and only their buttons reach the report. They do so in
    // the same hold of the lock: a client that sees the new data between two
    // holds would read the motion without the key line sent with it.
    DropWaitingPackets(context, driver, &local);
  }
  // While a report waits for its client, a press read by any poll stays in
  // it until the client reads it, whatever later polls read: a cap held
  // deflected sends a motion line every poll, and a client that reads less
  // often than the worker polls would otherwise never see the press. The
  // latest press wins; a poll that read no pressed button (a release, or no
  // key line) leaves the waiting ones, and the next report has the release.
  context->incoming.buttons = reportWaits && local.buttons == 0 ? waitingButtons : local.buttons;
}

}  // namespace

void SetStateUnlessStopped(InputDeviceContext* context, ULONG state) {
  CriticalSectionLock lock(&context->lock);
  if (context->threadState != StateStop) context->threadState = state;
}

ULONG CurrentThreadState(InputDeviceContext* context) {
  CriticalSectionLock lock(&context->lock);
  return context->threadState;
}

void PausePollInterval(InputDeviceContext* context, ULONG defaultMs) {
  ULONG interval;
  {
    CriticalSectionLock lock(&context->lock);
    interval = context->pollInterval;
  }
  Sleep(interval != 0 ? interval : defaultMs);
}

HANDLE StartInputWorker(InputDeviceContext* context, DWORD (*worker)(void* context)) {
  InputDevice* device = InputDevice::FromContext(context);
  device->HoldForWorker();
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, worker, context, 0, &id);
  if (thread == nullptr) {
    device->LetGo();
    return nullptr;
  }
  HANDLE initEvent;
  {
    CriticalSectionLock lock(&context->lock);
    context->threadId = id;
    initEvent = context->initEvent;
  }
  WaitForSingleObject(initEvent, INFINITE);
  return thread;
}

void EndInputWorker(InputDeviceContext* context, HANDLE initEvent) {
  // The event may be closed already (Close gave up waiting): the handle is
  // then refused, never another object's.
  SetEvent(initEvent);
  InputDevice::FromContext(context)->LetGo();
}

HANDLE StartSerialInputWorker(InputDeviceContext* context, const double* gains, DWORD (*worker)(void* context)) {
  const double scale = ReadRenderDouble("InputDeviceScale", 1.0);
  {
    CriticalSectionLock lock(&context->lock);
    context->threadState = StateInit;
    context->flags = (context->flags & ~1u) | 0x32u;
    for (int i = 0; i < 6; ++i) {
      context->gains[i] = gains[i];
      context->properties.scales[i] = scale;
    }
    DropLine(context);
  }
  return StartInputWorker(context, worker);
}

DWORD SerialInputWorker(void* parameter) {
  InputDeviceContext* context = static_cast<InputDeviceContext*>(parameter);
  HANDLE initEvent;
  HANDLE port;
  const InputDriver* driver;
  {
    CriticalSectionLock lock(&context->lock);
    initEvent = context->initEvent;
    port = context->port;
    driver = FindInputDriver(context->deviceType);
  }
  if (driver == nullptr || driver->init == nullptr || driver->readPacket == nullptr) port = nullptr;
  for (;;) {
    const ULONG state = CurrentThreadState(context);
    if (state == StateStop || port == nullptr) break;
    switch (state) {
      case StateInit:
      case StateReinit: {
        {
          CriticalSectionLock lock(&context->lock);
          BOOL ready = driver->init(port, context->deviceName);
          SetStateUnlessStopped(context, ready ? StatePoll : StateStop);
        }
        SetEvent(initEvent);
        break;
      }
      case StatePoll:
        PollOnce(context, driver);
        PausePollInterval(context, kSerialPollDefaultMs);
        break;
      case StateBeepOnce:
      case StateBeepTwice:
        if (driver->beep != nullptr) driver->beep(port, state == StateBeepOnce ? 1 : 2);
        SetStateUnlessStopped(context, StatePoll);
        break;
      case StateFlush: {
        InputReport dropped;
        std::memset(&dropped, 0, sizeof dropped);
        DropWaitingPackets(context, driver, &dropped);
        SetStateUnlessStopped(context, StatePoll);
        break;
      }
      default:
        SetEvent(initEvent);
        PausePollInterval(context, kSerialPollDefaultMs);
        break;
    }
  }
  if (port != nullptr) {
    CloseHandle(port);
    {
      CriticalSectionLock lock(&context->lock);
      context->port = nullptr;
    }
    Sleep(kPortClosePauseMs);
  }
  EndInputWorker(context, initEvent);
  return 0;
}

/*
 * A device that produces no reports. NullInputStart sets Init and starts NullInputThread. The
 * thread's first Init or Reinit sets the state straight to Stop and signals the init event, so the
 * loop ends and EndInputWorker runs.
 */
#include "services/obrant/input3d/null_input_driver.h"

#include "platform/sync.h"

namespace {
constexpr ULONG kNullPollDefaultMs = 100;
}  // namespace

HANDLE NullInputStart(InputDeviceContext* context) {
  {
    CriticalSectionLock lock(&context->lock);
    context->threadState = StateInit;
  }
  return StartInputWorker(context, NullInputThread);
}

DWORD NullInputThread(void* parameter) {
  InputDeviceContext* context = static_cast<InputDeviceContext*>(parameter);
  HANDLE initEvent;
  {
    CriticalSectionLock lock(&context->lock);
    initEvent = context->initEvent;
  }
  for (;;) {
    const ULONG state = CurrentThreadState(context);
    if (state == StateStop) break;
    switch (state) {
      case StateInit:
      case StateReinit:
        {
          CriticalSectionLock lock(&context->lock);
          context->threadState = StateStop;
        }
        SetEvent(initEvent);
        break;
      case StatePoll:
        // Poll delivers nothing and only waits the interval.
        PausePollInterval(context, kNullPollDefaultMs);
        break;
      default:
        // A state of no meaning: pause rather than look again at once.
        SetEvent(initEvent);
        PausePollInterval(context, kNullPollDefaultMs);
        break;
    }
  }
  EndInputWorker(context, initEvent);
  return 0;
}

const InputDriver kNullInputDriver = {NullInputStart, nullptr, nullptr, nullptr, nullptr};

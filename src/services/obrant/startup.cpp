#include "services/obrant/startup.h"

#include <iterator>

#include "platform/exception.h"
#include "services/obrant/base_startup.h"
#include "services/obrant/graphics/graphics_startup.h"
#include "services/obrant/input3d/input3d_startup.h"
#include "services/obrant/styles/styles_startup.h"

namespace {

// Each subsystem contributes its own ordered lists of steps; the lists run in
// this order, the order in which the original module built its static state,
// and their teardown in the reverse order. Where that order puts another
// subsystem's state between two of one subsystem's steps, that subsystem
// gives several lists (graphics' static tables before the process
// information and its context cache and palette after the module
// information, the base services' late steps after graphics).
const StartupStepList* const kSteps[] = {
    &kThreadStateStartup,
    &kGraphicsThreadStateStartup,
    &kStylesThreadStateStartup,
    &kGraphicsTablesStartup,
    &kProcessInfoStartup,
    &kStylesStartup,
    &kInput3dStartup,
    &kModuleInfoStartup,
    &kGraphicsStaticStartup,
    &kBaseServicesStartup,
    &kGraphicsStartup,
    &kLateServicesStartup,
};

int g_starts = 0;

// The teardown of every step before step `step` of list `list`, in reverse
// order.
void StopBefore(size_t list, size_t step) {
  for (size_t l = list + 1; l-- > 0;)
    for (size_t i = l == list ? step : kSteps[l]->count; i-- > 0;)
      if (kSteps[l]->steps[i].stop != nullptr) kSteps[l]->steps[i].stop();
}

}  // namespace

void StartServices() {
  if (g_starts++ != 0) return;
  for (const StartupStepList* list : kSteps)
    for (size_t i = 0; i < list->count; ++i) list->steps[i].start();
}

HRESULT TryStartServices() {
  if (g_starts != 0) {
    ++g_starts;
    return S_OK;
  }
  for (size_t l = 0; l < std::size(kSteps); ++l) {
    for (size_t i = 0; i < kSteps[l]->count; ++i) {
      const StartupStep& step = kSteps[l]->steps[i];
      const bool ran = GuardAllocation<bool>(false, [&step] {
        step.start();
        return true;
      });
      if (ran && (step.made == nullptr || step.made())) continue;
      // The failed step's own stop too: it may have made part of its state.
      StopBefore(l, i + 1);
      return E_OUTOFMEMORY;
    }
  }
  g_starts = 1;
  return S_OK;
}

void StopServices() {
  if (g_starts == 0 || --g_starts != 0) return;
  StopBefore(std::size(kSteps) - 1, kSteps[std::size(kSteps) - 1]->count);
}

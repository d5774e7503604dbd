#include "services/obrant/startup.h"

#include <iterator>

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

}  // namespace

void StartServices() {
  if (g_starts++ != 0) return;
  for (const StartupStepList* list : kSteps)
    for (size_t i = 0; i < list->count; ++i) list->steps[i].start();
}

void StopServices() {
  if (g_starts == 0 || --g_starts != 0) return;
  for (size_t l = std::size(kSteps); l-- > 0;)
    for (size_t i = kSteps[l]->count; i-- > 0;)
      if (kSteps[l]->steps[i].stop != nullptr) kSteps[l]->steps[i].stop();
}

// The graphics services' start-up steps: the threads' own arenas and
// scratches (with the base services' thread state), the static tables (built
// before the base services read their settings), the context cache and the
// palette (after the module information), then the services, after the base
// services'.
#pragma once

#include "services/obrant/startup_step.h"

extern const StartupStepList kGraphicsThreadStateStartup;
extern const StartupStepList kGraphicsTablesStartup;
extern const StartupStepList kGraphicsStaticStartup;
extern const StartupStepList kGraphicsStartup;

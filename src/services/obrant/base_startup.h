// The base services' start-up steps: the C runtime first of all; the process
// information, module heap and allocator settings after the other
// subsystems' static tables and before their services; the class cache after
// every other subsystem.
#pragma once

#include "services/obrant/startup_step.h"

extern const StartupStepList kRuntimeStartup;
extern const StartupStepList kBaseServicesStartup;
extern const StartupStepList kClassCacheStartup;

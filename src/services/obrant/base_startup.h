// The base services' start-up steps: the threads' own state first; the
// process information after the graphics tables; the module information
// before graphics' context cache and palette; the module heap and allocator
// settings after the other subsystems' static tables and before their
// services; the string library, the class cache and the virtual-memory
// settings after every other subsystem.
#pragma once

#include "services/obrant/startup_step.h"

extern const StartupStepList kThreadStateStartup;
extern const StartupStepList kProcessInfoStartup;
extern const StartupStepList kModuleInfoStartup;
extern const StartupStepList kBaseServicesStartup;
extern const StartupStepList kLateServicesStartup;

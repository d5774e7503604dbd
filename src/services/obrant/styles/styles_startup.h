// The display-style services' start-up steps: the threads' own state with
// the base services' thread state; the image search path, read
// after the process information, then the empty map of the property names
// and the host module their localized texts come from.
#pragma once

#include "services/obrant/startup_step.h"

extern const StartupStepList kStylesThreadStateStartup;
extern const StartupStepList kStylesStartup;

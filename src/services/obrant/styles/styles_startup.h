// The display-style services' start-up steps: the image search path, read
// after the process information.
#pragma once

#include "services/obrant/startup_step.h"

extern const StartupStepList kStylesStartup;

// The 3D input services' start-up steps: the port mask and the static input
// device with its lock, after the image search path.
#pragma once

#include "services/obrant/startup_step.h"

extern const StartupStepList kInput3dStartup;

// The processor count the services run with.
#pragma once

#include "platform/system.h"

// Fills the static system information and reads the processor count, which
// the setting NumberOfProcessors overrides when it lies in 1..8. Run once at
// start-up.
SYSTEM_INFO* ProcessorInfo();
// The processor count that ProcessorInfo settled on.
ULONG GetProcessorCount();

// Inside the platform layer only: the clock hook that GetTickCount, Sleep and
// the timed waits consult (NULL: the system clock).
#pragma once

#include "platform/testing.h"

namespace vnplatform {

ClockHook* CurrentClockHook();

}  // namespace vnplatform

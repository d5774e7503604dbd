// Inside the platform layer only: the clock hook that GetTickCount, Sleep and
// the timed waits consult.
#pragma once

#include "platform/sync.h"

namespace vnplatform {

ClockHook* CurrentClockHook();

}  // namespace vnplatform

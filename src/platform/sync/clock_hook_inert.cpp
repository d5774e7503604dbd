// The installed library's clock hook: there is none, the system clock runs.
#include "platform/sync/clock_hook.h"

namespace vnplatform {

ClockHook* CurrentClockHook() { return nullptr; }

}  // namespace vnplatform

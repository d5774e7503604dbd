// The installed library's fault points: no call is ever made to fail.
#include "platform/memory/fault_injection.h"

namespace vnplatform {

bool ShouldFail(PlatformFault) { return false; }

}  // namespace vnplatform

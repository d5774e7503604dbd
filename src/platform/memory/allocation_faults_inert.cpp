// The installed library's allocation points: no allocation is ever made to
// fail.
#include "platform/memory/allocation_faults.h"

namespace vnplatform {

bool ShouldFailAllocation() { return false; }

}  // namespace vnplatform

// Inside the platform layer only: the check that each fault point makes.
#pragma once

#include "platform/testing.h"

namespace vnplatform {

// True when the test hook wants this call to fail.
bool ShouldFail(PlatformFault fault);

}  // namespace vnplatform

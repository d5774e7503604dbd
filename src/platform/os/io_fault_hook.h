// Inside the platform layer only: what the test support's I/O fault plan
// (io_fault_injection.cpp, SetIoFault in testing.h) makes of one file call
// of file_io.cpp. While no plan is set, each call costs one relaxed load.
#pragma once

#include "platform/testing.h"

namespace vnplatform {
namespace os {

// 0 to let the call through, an errno value to fail it with, or
// IO_SHORT_TRANSFER.
int PlannedIoFault(IoCall call);

}  // namespace os
}  // namespace vnplatform

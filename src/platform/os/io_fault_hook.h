// Inside the platform layer only: how the test support's I/O fault plan
// (io_fault_injection.cpp) reaches the file calls of file_io.cpp. The calls
// ask the hook only while one is installed, so that without a plan each
// costs one relaxed load of a pointer.
#pragma once

#include "platform/testing.h"

namespace vnplatform {
namespace os {

// What the plan makes of one call of the kind: 0 to let it through, an errno
// value to fail it with, or IO_SHORT_TRANSFER.
using IoFaultHook = int (*)(IoCall call);

// NULL removes the hook.
void SetIoFaultHook(IoFaultHook hook);

}  // namespace os
}  // namespace vnplatform

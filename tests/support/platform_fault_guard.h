// Ends every injected platform fault when it goes, so that a fault a test
// sets for "every later call" (count -1) stops with the test instead of
// failing the mappings and heaps of the tests after it in the process.
#pragma once

#include "platform/testing.h"

namespace vnf_test {

class PlatformFaultGuard {
 public:
  PlatformFaultGuard() = default;
  PlatformFaultGuard(const PlatformFaultGuard&) = delete;
  PlatformFaultGuard& operator=(const PlatformFaultGuard&) = delete;
  ~PlatformFaultGuard() {
    for (PlatformFault fault : {FAULT_HEAP_ALLOC, FAULT_CREATE_MAPPING, FAULT_MAP_VIEW}) SetPlatformFault(fault, 0, 0);
    SetAllocationFault(0, 0);
  }
};

}  // namespace vnf_test

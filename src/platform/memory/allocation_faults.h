// Inside the platform layer only: the check that each allocation point makes
// for the test hook SetAllocationFault (platform/testing.h). The hook lives in
// the tests' copy of the library (allocation_faults.cpp); the installed one
// answers "no fault" (allocation_faults_inert.cpp).
#pragma once

namespace vnplatform {

// True when the test hook wants this allocation to fail, which counts it
// against the plan. With no plan set it costs one relaxed load: heaps and
// arrays ask on every allocation.
bool ShouldFailAllocation();

}  // namespace vnplatform

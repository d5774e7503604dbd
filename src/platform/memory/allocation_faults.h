// Inside the platform layer only: the check that each allocation point makes
// for the test hook SetAllocationFault (platform/testing.h).
#pragma once

#include <atomic>

namespace vnplatform {

// Set while an allocation plan may still fail a call.
extern std::atomic<bool> AllocationPlanArmed;

// Counts one allocation against the armed plan: true when it is to fail.
bool CountPlannedAllocation();

// True when the test hook wants this allocation to fail. With no plan set it
// costs one relaxed load: heaps and arrays ask on every allocation.
inline bool ShouldFailAllocation() {
  return AllocationPlanArmed.load(std::memory_order_relaxed) && CountPlannedAllocation();
}

}  // namespace vnplatform

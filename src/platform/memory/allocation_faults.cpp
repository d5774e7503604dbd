// The allocation plan of the test hook SetAllocationFault: one count over
// every allocation of every kind, so that a test can fail the k-th
// allocation of a whole operation whatever allocator it comes from.
#include "platform/memory/allocation_faults.h"

#include <atomic>
#include <mutex>

#include "platform/testing.h"

namespace vnplatform {

namespace {

// Set while the plan may still fail a call.
std::atomic<bool> PlanArmed{false};
std::mutex PlanMutex;
// Under PlanMutex.
LONG PlanSkip = 0;
LONG PlanCount = 0;

// Counts one allocation against the armed plan: true when it is to fail.
bool CountPlannedAllocation() {
  std::lock_guard<std::mutex> lock(PlanMutex);
  if (PlanCount == 0) return false;
  if (PlanSkip > 0) {
    --PlanSkip;
    return false;
  }
  if (PlanCount > 0 && --PlanCount == 0) PlanArmed.store(false, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool ShouldFailAllocation() { return PlanArmed.load(std::memory_order_relaxed) && CountPlannedAllocation(); }

}  // namespace vnplatform

void SetAllocationFault(LONG skip, LONG count) {
  std::lock_guard<std::mutex> lock(vnplatform::PlanMutex);
  vnplatform::PlanSkip = skip < 0 ? 0 : skip;
  vnplatform::PlanCount = count;
  vnplatform::PlanArmed.store(count != 0, std::memory_order_relaxed);
}

void GetAllocationFault(LONG* skip, LONG* count) {
  std::lock_guard<std::mutex> lock(vnplatform::PlanMutex);
  if (skip != nullptr) *skip = vnplatform::PlanCount != 0 ? vnplatform::PlanSkip : 0;
  if (count != nullptr) *count = vnplatform::PlanCount;
}

BOOL AllocationFails() { return vnplatform::ShouldFailAllocation() ? TRUE : FALSE; }

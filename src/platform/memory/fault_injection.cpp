#include "platform/memory/fault_injection.h"

#include <atomic>
#include <mutex>

namespace vnplatform {
namespace {

struct FaultPlan {
  LONG skip = 0;
  LONG count = 0;
};

constexpr int kFaultCount = FAULT_MAP_VIEW + 1;

std::mutex g_mutex;
FaultPlan g_plans[kFaultCount];
// Set while any plan may still fail a call. Every HeapAlloc asks; with no
// plan it answers from this flag without taking the mutex.
std::atomic<bool> g_armed{false};

// Under g_mutex.
void UpdateArmed() {
  bool armed = false;
  for (const FaultPlan& plan : g_plans) armed = armed || plan.count != 0;
  g_armed.store(armed, std::memory_order_release);
}

}  // namespace

bool ShouldFail(PlatformFault fault) {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  FaultPlan& plan = g_plans[fault];
  if (plan.count == 0) return false;
  if (plan.skip > 0) {
    --plan.skip;
    return false;
  }
  if (plan.count > 0 && --plan.count == 0) UpdateArmed();
  return true;
}

}  // namespace vnplatform

void SetPlatformFault(PlatformFault fault, LONG skip, LONG count) {
  if (fault < 0 || fault >= vnplatform::kFaultCount) return;
  std::lock_guard<std::mutex> lock(vnplatform::g_mutex);
  vnplatform::g_plans[fault] = {skip < 0 ? 0 : skip, count};
  vnplatform::UpdateArmed();
}

// The I/O fault plan of the test support and its stop: their state, their
// setters, and what they make of each file call (io_fault_hook.h).
#include <signal.h>

#include <atomic>
#include <mutex>

#include "platform/os/io_fault_hook.h"

namespace vnplatform {
namespace os {
namespace {

struct IoFaultPlan {
  LONG skip = 0;
  LONG count = 0;
  int error = 0;
  LONG taken = 0;
};

constexpr int kIoCallCount = IO_MODE + 1;

// A caller may pass any number as an IoCall: it is checked as the int it is,
// since a compiler may assume an enum's own range.
bool IsIoCall(IoCall call) { return int(call) >= 0 && int(call) < kIoCallCount; }

std::mutex g_mutex;
IoFaultPlan g_plans[kIoCallCount];
// One more than the calls of each kind still to go through before the one
// that ends the process; 0 for no stop.
LONG g_stops[kIoCallCount] = {};
// Whether a plan may still fail a call: the file calls take the lock only
// then.
std::atomic<bool> g_armed{false};

// Under g_mutex.
void UpdateArmed() {
  bool armed = false;
  for (const IoFaultPlan& plan : g_plans) armed = armed || plan.count != 0;
  for (LONG stop : g_stops) armed = armed || stop != 0;
  g_armed.store(armed, std::memory_order_relaxed);
}

}  // namespace

int PlannedIoFault(IoCall call) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  LONG& stop = g_stops[call];
  if (stop == 1) raise(SIGKILL);
  if (stop > 1) --stop;
  IoFaultPlan& plan = g_plans[call];
  if (plan.count == 0) return 0;
  if (plan.skip > 0) {
    --plan.skip;
    return 0;
  }
  if (plan.count > 0 && --plan.count == 0) UpdateArmed();
  ++plan.taken;
  return plan.error;
}

}  // namespace os
}  // namespace vnplatform

void SetIoFault(IoCall call, LONG skip, LONG count, int error) {
  if (!vnplatform::os::IsIoCall(call)) return;
  std::lock_guard<std::mutex> lock(vnplatform::os::g_mutex);
  // An error of 0 would fail nothing: the plan ends.
  vnplatform::os::g_plans[call] = {skip < 0 ? 0 : skip, error == 0 ? 0 : count, error, 0};
  vnplatform::os::UpdateArmed();
}

void SetIoStop(IoCall call, LONG skip) {
  if (call < 0 || call >= vnplatform::os::kIoCallCount) return;
  std::lock_guard<std::mutex> lock(vnplatform::os::g_mutex);
  vnplatform::os::g_stops[call] = skip < 0 ? 0 : skip + 1;
  vnplatform::os::UpdateArmed();
}

LONG IoFaultsTaken(IoCall call) {
  if (!vnplatform::os::IsIoCall(call)) return 0;
  std::lock_guard<std::mutex> lock(vnplatform::os::g_mutex);
  return vnplatform::os::g_plans[call].taken;
}

/*
 * Holds the process-wide clock hook in one atomic pointer, read by CurrentClockHook and swapped by
 * SetClockHook.
 */
#include "platform/sync/clock_hook.h"

#include <atomic>

namespace vnplatform {
namespace {
std::atomic<ClockHook*> g_hook{nullptr};
}  // namespace

ClockHook* CurrentClockHook() { return g_hook.load(std::memory_order_acquire); }

}  // namespace vnplatform

ClockHook* SetClockHook(ClockHook* hook) { return vnplatform::g_hook.exchange(hook, std::memory_order_acq_rel); }

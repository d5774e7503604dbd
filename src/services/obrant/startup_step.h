// One step of the services' start-up, and the ordered list of steps that each
// subsystem contributes to it (startup.cpp composes the lists).
#pragma once

#include <cstddef>

#include "services/obrant/thread_slot.h"

// A start that runs out of memory throws (std::bad_alloc or the heaps'
// structured exception), or leaves what it makes unmade for its users to
// answer E_OUTOFMEMORY; made (where given) tells the second case from a
// start that made it.
struct StartupStep {
  const char* name;
  void (*start)();
  void (*stop)();          // may be null
  bool (*made)() = nullptr;
};

// The step that makes the thread slot Slot() at start-up and frees it at
// teardown.
template <ThreadSlot& (*Slot)()>
constexpr StartupStep ThreadSlotStep(const char* name) {
  return {name, [] { Slot().Make(); }, [] { Slot().Free(); }, [] { return Slot().Made(); }};
}

struct StartupStepList {
  const char* subsystem;
  const StartupStep* steps;
  size_t count;
};

// One step of the services' start-up, and the ordered list of steps that each
// subsystem contributes to it (startup.cpp composes the lists).
#pragma once

#include <cstddef>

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

struct StartupStepList {
  const char* subsystem;
  const StartupStep* steps;
  size_t count;
};

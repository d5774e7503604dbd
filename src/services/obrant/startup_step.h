// One step of the services' start-up, and the ordered list of steps that each
// subsystem contributes to it (startup.cpp composes the lists).
#pragma once

#include <cstddef>

struct StartupStep {
  const char* name;
  void (*start)();
  void (*stop)();  // may be null
};

struct StartupStepList {
  const char* subsystem;
  const StartupStep* steps;
  size_t count;
};

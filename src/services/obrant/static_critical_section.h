// Process-wide critical sections: one that the graphics services initialize
// at load and delete at unload, which nothing in this system enters, and
// those of locks that serve the whole life of the process.
#pragma once

#include "platform/sync.h"

extern CRITICAL_SECTION StaticCriticalSection;

// Start-up and teardown of the process-wide section.
void InitStaticCriticalSection();
void DeleteStaticCriticalSection();
// The teardown of any section kept as a static object.
void DestroyCriticalSectionObject(CRITICAL_SECTION* section);

// The critical section of a lock that must serve at any time, before the
// start-up and after the teardown (a thread that ends late gives back under
// it what it holds): made by the first call for its Tag, on whichever
// thread, and never deleted.
template <class Tag>
CRITICAL_SECTION* ProcessLifetimeCriticalSection() {
  static CRITICAL_SECTION section;
  static const bool made = (InitializeCriticalSection(&section), true);
  static_cast<void>(made);
  return &section;
}

// A process-wide critical section that the graphics services initialize at
// load and delete at unload. Nothing in this system enters it.
#pragma once

#include "platform/sync.h"

extern CRITICAL_SECTION StaticCriticalSection;

// Start-up and teardown of the process-wide section.
void InitStaticCriticalSection();
void DeleteStaticCriticalSection();
// The teardown of any section kept as a static object.
void DestroyCriticalSectionObject(CRITICAL_SECTION* section);

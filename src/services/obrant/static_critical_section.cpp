/*
 * Defines the process-wide critical section with its start-up and teardown; the teardown goes
 * through the shared static-section helper.
 */
#include "services/obrant/static_critical_section.h"

CRITICAL_SECTION StaticCriticalSection;

void InitStaticCriticalSection() { InitializeCriticalSection(&StaticCriticalSection); }

void DeleteStaticCriticalSection() { DestroyCriticalSectionObject(&StaticCriticalSection); }

void DestroyCriticalSectionObject(CRITICAL_SECTION* section) { DeleteCriticalSection(section); }

/*
 * Fills the frequency at load; PerformanceFrequencyKnown keeps the query's BOOL result and is
 * FALSE before that call.
 */
#include "services/obrant/performance_frequency.h"

LARGE_INTEGER PerformanceFrequency = {};
BOOL PerformanceFrequencyKnown = FALSE;

void QueryPerformanceFrequencyAtLoad() { PerformanceFrequencyKnown = QueryPerformanceFrequency(&PerformanceFrequency); }

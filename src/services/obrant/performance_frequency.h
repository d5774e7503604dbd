// The high-resolution counter frequency, queried once at load and kept with
// the query's result. Nothing in the module reads either yet.
#pragma once

#include "platform/sync.h"

extern LARGE_INTEGER PerformanceFrequency;
extern BOOL PerformanceFrequencyKnown;

void QueryPerformanceFrequencyAtLoad();

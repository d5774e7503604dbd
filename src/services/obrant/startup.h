// The explicit, ordered start-up of the services and its reverse teardown.
// The module runs it when it is loaded and unloaded; test fixtures run it too,
// so that tests see the system as a host would.
#pragma once

#include "platform/win_types.h"

// Runs every start-up step once, in order. Later calls only count.
void StartServices();
// The same for a caller that must answer a shortage rather than throw it or
// go on without what a step could not make: when a step runs out of memory,
// the steps run so far are torn down in reverse order, nothing counts as
// started and E_OUTOFMEMORY is returned; the next call starts again from the
// first step.
HRESULT TryStartServices();
// Runs the teardown of each step in reverse order when the last start is undone.
void StopServices();

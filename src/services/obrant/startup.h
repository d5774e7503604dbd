// The explicit, ordered start-up of the services and its reverse teardown.
// The module runs it when it is loaded and unloaded; test fixtures run it too,
// so that tests see the system as a host would.
#pragma once

// Runs every start-up step once, in order. Later calls only count.
void StartServices();
// Runs the teardown of each step in reverse order when the last start is undone.
void StopServices();

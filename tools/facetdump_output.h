// facetdump's standard output and the check at its end: a run whose output
// did not all arrive never exits 0.
#pragma once

// printf to standard output. After a failed write the rest is left out: the
// run fails at FinishOutput all the same.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exit status once the run printed everything: status when standard
// output took all of it (the last buffer flushed) and standard error all
// that was written to it; else 1 (or status, when that is already a
// failure), with the reason on standard error while it can still be written.
// A closed pipe on standard output gives no message: a program whose reader
// went away ends quietly, here or by SIGPIPE.
int FinishOutput(int status);

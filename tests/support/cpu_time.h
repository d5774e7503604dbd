// The CPU time of the calling thread, for tests of how work grows with its
// input. Unlike the wall clock it stands still while other work on the
// machine keeps the thread from running, so a bound on it holds on a busy
// machine; what a busy machine still adds (cold caches, a shared core) is far
// below what work of the wrong order costs.
#pragma once

#include <time.h>

#include <functional>

namespace vnf_test {

inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The CPU seconds that work takes on the calling thread.
inline double CpuSecondsOf(const std::function<void()>& work) {
  const double start = ThreadCpuSeconds();
  work();
  return ThreadCpuSeconds() - start;
}

}  // namespace vnf_test

// The module's load and first calls with one allocation failing, k by k, in
// a child process each (module_load_probe): no child ends by a signal, and
// each call either works or answers E_OUTOFMEMORY and works when made again.
// The tests' allocation plan reaches the platform's allocators and new; the
// preloaded shim (tests/support/failing_alloc) the C library's malloc,
// calloc, realloc and mmap, those of the dynamic loader among them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

struct ProbeRun {
  int status = -1;  // exit status; -1 when the child did not exit
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string err;
};

// The probe in a folder of its own, with a registry file of its own.
ProbeRun RunProbe(const char* source, long k, const char* first, const char* preload) {
  vnf_test::ScratchFolder folder("vnf-module-shortage");
  std::string command = "cd '" + folder.path() + "' && env VNFACET_REGISTRY='" + folder.PathOf("registry.txt") + "'";
  if (preload != nullptr) command += std::string(" LD_PRELOAD='") + preload + "'";
  command += std::string(" '") + VNF_MODULE_LOAD_PROBE + "' " + source + " " + std::to_string(k) + " " + first +
             " >'" + folder.PathOf("out") + "' 2>'" + folder.PathOf("err") + "' </dev/null";
  const int wait = std::system(command.c_str());
  ProbeRun run;
  // The shell reports a child ended by a signal as 128 + the signal.
  if (wait != -1 && WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
  if (run.status > 128) {
    run.signal = run.status - 128;
    run.status = -1;
  }
  run.out = vnf_test::FileContents(folder.PathOf("out"));
  run.err = vnf_test::FileContents(folder.PathOf("err"));
  return run;
}

// The count a line "label N" of the probe's output gives; -1 without one.
long Count(const std::string& out, const std::string& label) {
  const size_t at = out.find(label + " ");
  return at == std::string::npos ? -1 : std::stol(out.substr(at + label.size() + 1));
}

// Every k below loaded (the load itself), then `samples` more spread over
// the calls after it, each at a different offset within its stride.
std::vector<long> SweepPoints(long loaded, long counted, long every, long samples) {
  std::vector<long> points;
  for (long k = 0; k < loaded; k += every) points.push_back(k);
  const long rest = counted - loaded;
  if (rest <= 0) return points;
  const long stride = rest > samples ? rest / samples : 1;
  for (long i = 0; loaded + i * stride < counted; ++i) points.push_back(loaded + i * stride + (i * 37) % stride);
  return points;
}

// The plan's allocations of the load are LoadLibrary's and the resources';
// the shim's sweep takes every call of the load, the dynamic loader's own.
#if defined(__SANITIZE_ADDRESS__)
// Each child takes several times as long under the sanitizer.
constexpr long kLoadStride = 4;
constexpr long kSamplesAfterLoad = 50;
#else
constexpr long kLoadStride = 2;
constexpr long kSamplesAfterLoad = 100;
#endif

void Sweep(const char* source, const char* first, const char* preload, long loadStride, long samples) {
  const ProbeRun whole = RunProbe(source, -1, first, preload);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const long loaded = Count(whole.out, "loaded after");
  const long counted = Count(whole.out, "counted");
  ASSERT_GT(loaded, 0) << whole.out;
  ASSERT_GT(counted, loaded) << whole.out;
  int failures = 0;
  for (long k : SweepPoints(loaded, counted, loadStride, samples)) {
    const ProbeRun run = RunProbe(source, k, first, preload);
    EXPECT_EQ(run.signal, 0) << source << " k=" << k << " of " << counted << ": ended by signal " << run.signal
                             << "\n" << run.err;
    EXPECT_EQ(run.status, run.signal != 0 ? -1 : 0) << source << " k=" << k << " of " << counted << "\n" << run.err;
    if (run.status != 0 && ++failures == 5) FAIL() << "stopped after 5 failing children";
  }
}

TEST(ModuleShortage, PlannedAllocationFailsDuringLoadAndFirstCalls) {
  Sweep("plan", "classes", nullptr, kLoadStride, kSamplesAfterLoad);
}

TEST(ModuleShortage, PlannedAllocationFailsWhenRegistrationComesFirst) {
  // The registration's own calls are those of the registry tests; here the
  // start that it runs first.
  Sweep("plan", "register", nullptr, kLoadStride * 4, kSamplesAfterLoad / 4);
}

#if defined(VNF_FAILING_ALLOC)
TEST(ModuleShortage, CLibraryAllocationFailsDuringLoadAndFirstCalls) {
  Sweep("shim", "classes", VNF_FAILING_ALLOC, 1, kSamplesAfterLoad);
}
#endif

}  // namespace

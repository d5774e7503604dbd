// A whole facetdump run on the sample with one call of the C library's
// allocator failing (malloc, calloc, realloc or mmap, through the preloaded
// shim of tests/support/failing_alloc): the program's own allocations, the
// library's and those of the C runtime for thread-local objects. Each run
// either prints the whole output and exits 0, or exits 1 saying that memory
// ran out; none ends by a signal or passes off a shortage as another fault.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/tools/facetdump_run.h"

namespace {

#if defined(VNF_FAILING_ALLOC)

using vnf_facetdump_test::Result;
using vnf_facetdump_test::RunFacetdump;

const std::string kSample = VNF_SAMPLE_PATH;
// Every call up to here (the start-up of the program and of the library,
// and the first reads, whose first use of each thread's state is among
// them), then this many more spread over the rest of the run.
constexpr long kEveryCallBefore = 520;
constexpr long kSamplesAfter = 100;

Result RunFailing(long k) {
  return RunFacetdump({kSample}, {"LD_PRELOAD=" VNF_FAILING_ALLOC, "VNF_FAILING_ALLOC_AT=" + std::to_string(k)});
}

TEST(FacetdumpShortage, EveryRunPrintsAllOrSaysOutOfMemory) {
  vnf_test::ScratchFolder folder("vnf-facetdump-shortage");
  const std::string countFile = folder.PathOf("count");
  const Result whole =
      RunFacetdump({kSample}, {"LD_PRELOAD=" VNF_FAILING_ALLOC, "VNF_FAILING_ALLOC_COUNT=" + countFile});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_NE(whole.out.find("Summary: 3 bodies, 13 faces, 20 strips, 160 vertices"), std::string::npos);
  long calls = 0;
  std::ifstream(countFile) >> calls;
  ASSERT_GT(calls, kEveryCallBefore);

  std::vector<long> points;
  for (long k = 0; k < kEveryCallBefore; ++k) points.push_back(k);
  const long stride = (calls - kEveryCallBefore) / kSamplesAfter + 1;
  for (long i = 0; kEveryCallBefore + i * stride < calls; ++i)
    points.push_back(kEveryCallBefore + i * stride + (i * 37) % stride);
  int failures = 0;
  int shortages = 0;
  for (long k : points) {
    const Result run = RunFailing(k);
    const bool wholeOutput = run.status == 0 && run.out == whole.out;
    const bool outOfMemory = run.status == 1 && run.err.find("out of memory") != std::string::npos;
    shortages += outOfMemory;
    EXPECT_TRUE(wholeOutput || outOfMemory) << "k=" << k << " of " << calls << ": exit " << run.status << "\n"
                                             << run.err;
    if (!wholeOutput && !outOfMemory && ++failures == 5) FAIL() << "stopped after 5 failing runs";
  }
  // The sweep reached the reads, not only calls whose failure goes unseen.
  EXPECT_GT(shortages, 0);
}

#endif

}  // namespace

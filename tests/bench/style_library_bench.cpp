// Loading display style libraries of 1,000, 10,000 and 100,000 styles, each
// style with a set of its own, and releasing them again. The floor is the
// smallest library: each round loads 100 libraries of 1,000 styles, 10 of
// 10,000 and one of 100,000, interleaved, so that every size reads the same
// number of styles under the same machine load. The figures to read are the
// counters "load_ratio_<n>" and "release_ratio_<n>" of BM_LoadScaling: the
// time per style at n over the time per style at 1,000. A lookup that walks
// its entries shows up as a ratio that grows with n, about tenfold from one
// size to the next; what stays (2 to 3 at 100,000) is the memory of that many
// live styles: cache misses and the heap allocator's own searches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/startup.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/style_registry.h"
#include "tests/bench/load_average.h"

namespace {

constexpr ULONG kSizes[] = {1000, 10000, 100000};
constexpr ULONG kLargest = 100000;
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// An in-memory styles storage holding Library0 with count styles: ids of the
// document's own styles, a name each and a colour each.
IStorage* LibraryOf(ULONG count) {
  ILockBytes* bytes = nullptr;
  IStorage* root = nullptr;
  if (CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes) != S_OK) return nullptr;
  const HRESULT hr = StgCreateDocfileOnILockBytes(bytes, kCreate, 0, &root);
  bytes->Release();
  if (hr != S_OK) return nullptr;
  GCompressedStream* stream = CreateCompressedStream(root, "Library0", TRUE);
  for (ULONG i = 0; i < count; ++i) {
    StyleAttributeSet* set = new StyleAttributeSet;
    set->diffuse = ColorRGBA(float(i % 100) / 100, float(i / 100 % 100) / 100, float(i / 10000) / 100, 1);
    const std::string name = "Style " + std::to_string(i);
    // The entry's share is the set's only one: it goes with the entry.
    const ULONG id = 0x80000000u | ((i * 7919u) & 0x3FFFFFFF);
    StyleEntry entry(kStyleMaterialFromRecord, id, name.c_str(), set, nullptr, 0);
    WriteStyleEntry(&entry, stream);
  }
  stream->Release();
  return root;
}

struct Workload {
  IStorage* libraries[sizeof kSizes / sizeof kSizes[0]] = {};
  bool ready = true;

  Workload() {
    for (size_t k = 0; k < sizeof kSizes / sizeof kSizes[0]; ++k) {
      libraries[k] = LibraryOf(kSizes[k]);
      ready = ready && libraries[k] != nullptr;
    }
  }
};

const Workload& TheWorkload() {
  static const Workload workload;
  return workload;
}

using Clock = std::chrono::steady_clock;

// One library loaded from styles and released; false when it did not hold
// count styles.
bool LoadAndRelease(IStorage* styles, ULONG count, Clock::duration* load, Clock::duration* release) {
  IDisplayStyleLibrary* library = nullptr;
  DisplayStyleLibrary* made = DisplayStyleLibrary::Create(nullptr, 0);
  if (made == nullptr ||
      made->inner()->QueryInterface(IID_IDisplayStyleLibrary, reinterpret_cast<void**>(&library)) != S_OK)
    return false;
  const Clock::time_point start = Clock::now();
  library->Load(styles, 0);
  const Clock::time_point loaded = Clock::now();
  const bool whole = made->documentIds().GetCount() == count;
  library->Release();
  const Clock::time_point end = Clock::now();
  *load += loaded - start;
  *release += end - loaded;
  return whole;
}

void BM_LoadScaling(benchmark::State& state) {
  const Workload& w = TheWorkload();
  constexpr size_t kCount = sizeof kSizes / sizeof kSizes[0];
  Clock::duration load[kCount] = {}, release[kCount] = {};
  double loadAverage = 0;
  for (auto _ : state) {
    loadAverage += LoadAverage();
    for (size_t k = 0; k < kCount; ++k) {
      for (ULONG round = 0; round < kLargest / kSizes[k]; ++round) {
        if (!LoadAndRelease(w.libraries[k], kSizes[k], &load[k], &release[k])) {
          state.SkipWithError("a library did not load whole");
          return;
        }
      }
    }
  }
  // Every size read kLargest styles a round.
  const double styles = double(state.iterations()) * double(kLargest);
  const double floorLoad = std::chrono::duration<double, std::nano>(load[0]).count() / styles;
  const double floorRelease = std::chrono::duration<double, std::nano>(release[0]).count() / styles;
  for (size_t k = 0; k < kCount; ++k) {
    const std::string n = std::to_string(kSizes[k]);
    const double perLoad = std::chrono::duration<double, std::nano>(load[k]).count() / styles;
    const double perRelease = std::chrono::duration<double, std::nano>(release[k]).count() / styles;
    state.counters["load_ns_" + n] = perLoad;
    state.counters["release_ns_" + n] = perRelease;
    if (k > 0) {
      state.counters["load_ratio_" + n] = perLoad / floorLoad;
      state.counters["release_ratio_" + n] = perRelease / floorRelease;
    }
  }
  state.counters["load1"] = loadAverage / double(state.iterations());
}

BENCHMARK(BM_LoadScaling)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  StartServices();
  benchmark::Initialize(&argc, argv);
  // Built before the clocks start.
  if (!TheWorkload().ready) {
    std::fprintf(stderr, "style_library_bench: the libraries cannot be written\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopServices();
  return 0;
}

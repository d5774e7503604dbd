// Alloc and Free of the sectioned allocator against the C runtime's malloc and
// free: blocks of 16 to 4,096 bytes, freed in random order. The figure to
// read is the counter "ratio" of BM_AllocFreeRatio: the allocator's time over
// malloc's, both measured in the same run.
//
// BM_ChurnRatio does the same for a churn: Alloc, Free and Realloc
// interleaved at random over a live set of thousands of blocks of 16 bytes to
// 64 KiB (sizes spread evenly over their logarithm, as geometry buffers are).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/startup.h"

namespace {

constexpr size_t kBlocks = 4096;

struct Workload {
  std::vector<ULONG> sizes;
  std::vector<size_t> freeOrder;
  Workload() : sizes(kBlocks), freeOrder(kBlocks) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<ULONG> size(16, 4096);
    for (ULONG& s : sizes) s = size(random);
    for (size_t i = 0; i < kBlocks; ++i) freeOrder[i] = i;
    std::shuffle(freeOrder.begin(), freeOrder.end(), random);
  }
};

const Workload& TheWorkload() {
  static const Workload workload;
  return workload;
}

void MallocRound(std::vector<void*>& blocks) {
  const Workload& w = TheWorkload();
  for (size_t i = 0; i < kBlocks; ++i) blocks[i] = std::malloc(w.sizes[i]);
  for (size_t i : w.freeOrder) std::free(blocks[i]);
}

void AllocatorRound(IMemAllocator* allocator, std::vector<void*>& blocks) {
  const Workload& w = TheWorkload();
  for (size_t i = 0; i < kBlocks; ++i) blocks[i] = allocator->Alloc(w.sizes[i]);
  for (size_t i : w.freeOrder) allocator->Free(blocks[i]);
}

// Sections of the "GRAPHIC" allocator's size, mapped like its own.
JMemAllocator* NewBenchAllocator() { return new JMemAllocator(8388608, "VNFBENCH"); }

void BM_Malloc(benchmark::State& state) {
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    MallocRound(blocks);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks));
}

void BM_JMemAllocator(benchmark::State& state) {
  JMemAllocator* allocator = NewBenchAllocator();
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    AllocatorRound(allocator, blocks);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks));
  allocator->Release();
}

constexpr size_t kChurnSlots = 4096;
constexpr size_t kChurnSteps = 65536;

struct ChurnStep {
  enum Kind : uint8_t { kAlloc, kFree, kRealloc } kind;
  uint32_t slot;
  uint32_t size;
};

// A round fills half the slots, churns, then frees what is left, so that
// every round starts from nothing.
struct ChurnTrace {
  std::vector<ChurnStep> steps;
  ChurnTrace() {
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> logSize(std::log(16.0), std::log(65536.0));
    std::uniform_int_distribution<uint32_t> slot(0, kChurnSlots - 1);
    auto size = [&] { return uint32_t(std::exp(logSize(random))); };
    std::vector<bool> live(kChurnSlots, false);
    for (uint32_t i = 0; i < kChurnSlots; i += 2) {
      steps.push_back({ChurnStep::kAlloc, i, size()});
      live[i] = true;
    }
    for (size_t i = 0; i < kChurnSteps; ++i) {
      uint32_t s = slot(random);
      if (!live[s]) {
        steps.push_back({ChurnStep::kAlloc, s, size()});
        live[s] = true;
      } else if (random() % 2 == 0) {
        steps.push_back({ChurnStep::kFree, s, 0});
        live[s] = false;
      } else {
        steps.push_back({ChurnStep::kRealloc, s, size()});
      }
    }
    for (uint32_t s = 0; s < kChurnSlots; ++s)
      if (live[s]) steps.push_back({ChurnStep::kFree, s, 0});
  }
};

const ChurnTrace& TheChurnTrace() {
  static const ChurnTrace trace;
  return trace;
}

void MallocChurn(std::vector<void*>& slots) {
  for (const ChurnStep& step : TheChurnTrace().steps) {
    void*& p = slots[step.slot];
    switch (step.kind) {
      case ChurnStep::kAlloc: p = std::malloc(step.size); break;
      case ChurnStep::kFree: std::free(p); break;
      case ChurnStep::kRealloc: p = std::realloc(p, step.size); break;
    }
  }
}

void AllocatorChurn(IMemAllocator* allocator, std::vector<void*>& slots) {
  for (const ChurnStep& step : TheChurnTrace().steps) {
    void*& p = slots[step.slot];
    switch (step.kind) {
      case ChurnStep::kAlloc: p = allocator->Alloc(step.size); break;
      case ChurnStep::kFree: allocator->Free(p); break;
      case ChurnStep::kRealloc: {
        // A failed Realloc leaves the block where it was.
        void* q = allocator->Realloc(p, step.size);
        if (q != nullptr) p = q;
        break;
      }
    }
  }
}

// Times malloc's round and the allocator's in turn, each iteration, and
// prints each one's time per step and their ratio.
template <typename MallocRoundFn, typename AllocatorRoundFn>
void TimeAgainstMalloc(benchmark::State& state, double stepsPerRound, MallocRoundFn mallocRound,
                       AllocatorRoundFn allocatorRound) {
  using Clock = std::chrono::steady_clock;
  Clock::duration mallocTime{}, allocatorTime{};
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    mallocRound();
    Clock::time_point middle = Clock::now();
    allocatorRound();
    Clock::time_point end = Clock::now();
    mallocTime += middle - start;
    allocatorTime += end - middle;
  }
  double steps = double(state.iterations()) * stepsPerRound;
  double mallocNs = std::chrono::duration<double, std::nano>(mallocTime).count() / steps;
  double allocatorNs = std::chrono::duration<double, std::nano>(allocatorTime).count() / steps;
  state.counters["malloc_ns"] = mallocNs;
  state.counters["jmem_ns"] = allocatorNs;
  state.counters["ratio"] = allocatorNs / mallocNs;
}

void BM_AllocFreeRatio(benchmark::State& state) {
  JMemAllocator* allocator = NewBenchAllocator();
  std::vector<void*> blocks(kBlocks);
  TimeAgainstMalloc(
      state, double(kBlocks), [&] { MallocRound(blocks); benchmark::DoNotOptimize(blocks.data()); },
      [&] { AllocatorRound(allocator, blocks); benchmark::DoNotOptimize(blocks.data()); });
  allocator->Release();
}

void BM_ChurnRatio(benchmark::State& state) {
  JMemAllocator* allocator = NewBenchAllocator();
  std::vector<void*> slots(kChurnSlots);
  TimeAgainstMalloc(
      state, double(TheChurnTrace().steps.size()), [&] { MallocChurn(slots); benchmark::DoNotOptimize(slots.data()); },
      [&] { AllocatorChurn(allocator, slots); benchmark::DoNotOptimize(slots.data()); });
  allocator->Release();
}

BENCHMARK(BM_Malloc);
BENCHMARK(BM_JMemAllocator);
BENCHMARK(BM_AllocFreeRatio);
BENCHMARK(BM_ChurnRatio);

}  // namespace

int main(int argc, char** argv) {
  StartServices();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopServices();
  return 0;
}

// Alloc and Free of the sectioned allocator against the C runtime's malloc and
// free: blocks of 16 to 4,096 bytes, freed in random order. The figure to
// read is the counter "ratio" of BM_AllocFreeRatio: the allocator's time over
// malloc's, both measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "services/obrant/jmem_allocator.h"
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

void BM_AllocFreeRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  JMemAllocator* allocator = NewBenchAllocator();
  std::vector<void*> blocks(kBlocks);
  Clock::duration mallocTime{}, allocatorTime{};
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    MallocRound(blocks);
    Clock::time_point middle = Clock::now();
    AllocatorRound(allocator, blocks);
    Clock::time_point end = Clock::now();
    mallocTime += middle - start;
    allocatorTime += end - middle;
    benchmark::DoNotOptimize(blocks.data());
  }
  double pairs = double(state.iterations()) * double(kBlocks);
  double mallocNs = std::chrono::duration<double, std::nano>(mallocTime).count() / pairs;
  double allocatorNs = std::chrono::duration<double, std::nano>(allocatorTime).count() / pairs;
  state.counters["malloc_ns"] = mallocNs;
  state.counters["jmem_ns"] = allocatorNs;
  state.counters["ratio"] = allocatorNs / mallocNs;
  allocator->Release();
}

BENCHMARK(BM_Malloc);
BENCHMARK(BM_JMemAllocator);
BENCHMARK(BM_AllocFreeRatio);

}  // namespace

int main(int argc, char** argv) {
  StartServices();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopServices();
  return 0;
}

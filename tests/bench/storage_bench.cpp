// Reading every stream of a 100 MB compound file of a few thousand streams,
// against a plain sequential read of the same file. BM_ReadEveryStream
// reports vs_plain, its rate over that of a plain read timed in the same
// iteration (goal at least 0.7), and vs_plain_cpu, the same in CPU time,
// which a loaded machine disturbs less. BM_OpenAndReadOneStream times opening
// the file and reading one small stream, in the readers' transacted read-only
// mode against a direct open in the same iteration (ratio, and ratio_cpu in
// CPU time; goal at most 2). The file is left to settle first, so that the
// snapshot mode reads it in place rather than copying it. Each prints load1,
// the machine's load.
//
//   build/tests/bench/storage_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "tests/bench/load_average.h"
#include "tests/support/compound_file_builder.h"

namespace {

constexpr int kStorages = 30;
constexpr int kStreamsPerStorage = 100;  // 3,000 streams in all
constexpr size_t kSmallStream = 1500;    // every tenth stream lives in the mini stream
constexpr size_t kLargeStream = 37000;

struct Fixture {
  std::string path;
  uint64_t fileBytes = 0;
  uint64_t streamBytes = 0;
  double plainBytesPerSecond = 0;
};

Fixture* g_fixture = nullptr;

using Clock = std::chrono::steady_clock;

// Unbuffered, so that each fread is one read of the file into buffer.
uint64_t PlainRead(const std::string& path, std::vector<char>& buffer) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::setvbuf(file, nullptr, _IONBF, 0);
  uint64_t total = 0;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) total += got;
  std::fclose(file);
  return total;
}

Fixture* MakeFixture() {
  Fixture* f = new Fixture;
  f->path = (std::filesystem::temp_directory_path() / ("vnf-storage-bench-" + std::to_string(getpid()) + ".cfb")).string();
  for (int s = 0; s < kStorages; ++s)
    for (int i = 0; i < kStreamsPerStorage; ++i) f->streamBytes += i % 10 == 0 ? kSmallStream : kLargeStream;
  // Written by a child process: building the 100 MB image here would leave
  // this process's allocator holding its pages, and the opens timed below
  // would then find warm memory that a reader's process does not have.
  const pid_t child = fork();
  if (child == 0) {
    vnf_test::CompoundFileBuilder builder;
    std::string bytes(kLargeStream, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + 7);
    for (int s = 0; s < kStorages; ++s) {
      for (int i = 0; i < kStreamsPerStorage; ++i) {
        size_t size = i % 10 == 0 ? kSmallStream : kLargeStream;
        builder.Stream("Display/Cache" + std::to_string(s) + "/L" + std::to_string(i) + "-T1", bytes.substr(0, size));
      }
    }
    _exit(builder.WriteTo(f->path) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cannot write %s\n", f->path.c_str());
    std::exit(1);
  }
  f->fileBytes = std::filesystem::file_size(f->path);
  // A snapshot reads the file in place only once its times lie far enough
  // in the past to tell a later change.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The floor: the mean of plain reads with the file in the page cache, as
  // the benchmarks below take their means.
  std::vector<char> buffer(1 << 20);
  PlainRead(f->path, buffer);
  const int kRounds = 20;
  auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(PlainRead(f->path, buffer));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f->plainBytesPerSecond = double(f->fileBytes) * kRounds / seconds;
  return f;
}

// Every stream of every storage below storage, read to its end in reads of
// chunk bytes.
uint64_t ReadEveryStream(IStorage* storage, std::vector<char>& buffer, size_t chunk) {
  uint64_t total = 0;
  IEnumSTATSTG* children = nullptr;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &children))) return 0;
  STATSTG st{};
  ULONG fetched = 0;
  while (children->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    if (st.type == STGTY_STORAGE) {
      IStorage* child = nullptr;
      if (SUCCEEDED(storage->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child))) {
        total += ReadEveryStream(child, buffer, chunk);
        child->Release();
      }
    } else {
      IStream* stream = nullptr;
      if (SUCCEEDED(storage->OpenStream(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(buffer.data(), ULONG(chunk), &got)) && got != 0) total += got;
        stream->Release();
      }
    }
    CoTaskMemFree(st.pwcsName);
  }
  children->Release();
  return total;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's CPU time, user and system: on a loaded machine the wall time
// of either side includes waits for a core, this does not.
double CpuSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// plainSeconds: the plain reads of the same iterations; 0 compares with the
// rate measured at start-up.
void Report(benchmark::State& state, uint64_t bytesPerIteration, double seconds, double plainSeconds = 0) {
  double rate = double(bytesPerIteration) * double(state.iterations()) / seconds;
  const double plainRate = plainSeconds > 0 ? double(g_fixture->fileBytes) * double(state.iterations()) / plainSeconds
                                            : g_fixture->plainBytesPerSecond;
  state.SetBytesProcessed(int64_t(bytesPerIteration) * int64_t(state.iterations()));
  state.counters["MB/s"] = rate / 1e6;
  state.counters["vs_plain"] = rate / plainRate;
  state.counters["load1"] = LoadAverage();
}

// Opens the file in mode and reads the small stream L0-T1 of Cache0 whole;
// the bytes read, or 0.
uint64_t OpenAndReadOneStream(const std::u16string& name, DWORD mode, std::vector<char>& buffer) {
  constexpr DWORD kChild = STGM_READ | STGM_SHARE_EXCLUSIVE;
  uint64_t total = 0;
  IStorage* root = nullptr;
  if (FAILED(StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, &root))) return 0;
  IStorage* display = nullptr;
  IStorage* cache = nullptr;
  IStream* stream = nullptr;
  if (SUCCEEDED(root->OpenStorage(u"Display", nullptr, kChild, nullptr, 0, &display)) &&
      SUCCEEDED(display->OpenStorage(u"Cache0", nullptr, kChild, nullptr, 0, &cache)) &&
      SUCCEEDED(cache->OpenStream(u"L0-T1", nullptr, kChild, 0, &stream))) {
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer.data(), ULONG(buffer.size()), &got)) && got != 0) total += got;
  }
  if (stream != nullptr) stream->Release();
  if (cache != nullptr) cache->Release();
  if (display != nullptr) display->Release();
  root->Release();
  return total;
}

void BM_OpenAndReadOneStream(benchmark::State& state) {
  std::vector<char> buffer(65536);
  const std::u16string name = vnf_test::Utf16(g_fixture->path);
  double direct = 0, snapshot = 0, directCpu = 0, snapshotCpu = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    double cpuStart = CpuSeconds();
    const uint64_t a = OpenAndReadOneStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, buffer);
    direct += SecondsSince(start);
    directCpu += CpuSeconds() - cpuStart;
    start = Clock::now();
    cpuStart = CpuSeconds();
    const uint64_t b = OpenAndReadOneStream(name, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, buffer);
    snapshot += SecondsSince(start);
    snapshotCpu += CpuSeconds() - cpuStart;
    if (a != kSmallStream || b != kSmallStream) state.SkipWithError("wrong byte count");
  }
  const double iterations = double(state.iterations());
  state.counters["direct_us"] = 1e6 * direct / iterations;
  state.counters["snapshot_us"] = 1e6 * snapshot / iterations;
  state.counters["ratio"] = snapshot / direct;
  state.counters["ratio_cpu"] = snapshotCpu / directCpu;
  state.counters["load1"] = LoadAverage();
}

void BM_PlainSequentialRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 20);
  double seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(PlainRead(g_fixture->path, buffer));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  Report(state, g_fixture->fileBytes, seconds);
}

// mode: 0x10 (direct, share-exclusive read) or 0x10040 (the readers'
// transacted deny-none snapshot, which reads a settled file in place). chunk: the size of each Read;
// 65,536 is the block of the compressed streams that readers read through.
void BM_ReadEveryStream(benchmark::State& state) {
  const DWORD mode = DWORD(state.range(0));
  const size_t chunk = size_t(state.range(1));
  std::vector<char> buffer(chunk);
  std::u16string name = vnf_test::Utf16(g_fixture->path);
  std::vector<char> plainBuffer(1 << 20);
  double seconds = 0, plainSeconds = 0, cpu = 0, plainCpu = 0;
  uint64_t read = 0;
  for (auto _ : state) {
    auto plainStart = Clock::now();
    double cpuStart = CpuSeconds();
    benchmark::DoNotOptimize(PlainRead(g_fixture->path, plainBuffer));
    plainSeconds += SecondsSince(plainStart);
    plainCpu += CpuSeconds() - cpuStart;
    cpuStart = CpuSeconds();
    auto start = Clock::now();
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, &root))) {
      state.SkipWithError("open failed");
      return;
    }
    read = ReadEveryStream(root, buffer, chunk);
    root->Release();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    cpu += CpuSeconds() - cpuStart;
  }
  if (read != g_fixture->streamBytes) state.SkipWithError("wrong byte count");
  Report(state, g_fixture->streamBytes, seconds, plainSeconds);
  // The same ratio in CPU time (the plain read moves the whole file, the
  // streams a little less).
  state.counters["vs_plain_cpu"] = (double(g_fixture->streamBytes) / cpu) / (double(g_fixture->fileBytes) / plainCpu);
}

BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryStream)
    ->ArgNames({"mode", "chunk"})
    ->Args({STGM_READ | STGM_SHARE_EXCLUSIVE, 1 << 20})
    ->Args({STGM_READ | STGM_SHARE_EXCLUSIVE, 65536})
    ->Args({STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, 1 << 20})
    ->Args({STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, 65536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadOneStream)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_fixture = MakeFixture();
  std::printf("file %s: %llu bytes, %d streams holding %llu bytes; plain read %.0f MB/s\n", g_fixture->path.c_str(),
              (unsigned long long)g_fixture->fileBytes, kStorages * kStreamsPerStorage,
              (unsigned long long)g_fixture->streamBytes, g_fixture->plainBytesPerSecond / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(g_fixture->path);
  delete g_fixture;
  return 0;
}

// Reading every stream of a compound file of about 100 MB, against a plain
// sequential read of the same file in reads of 1 MB, timed in the same
// iteration. Two files: 3,000 streams of 33 KB on average (a tenth of them
// in the mini stream), and 100 streams of 1 MB.
//
// BM_ReadEveryStream reports vs_plain, its rate over that of the plain read
// (goals: at least 0.7 for the many streams, 0.9 for the large ones), and
// vs_plain_cpu, the same in CPU time, which a loaded machine disturbs less.
// Beside them, per iteration of the stream reads alone: read_calls, the read
// system calls made (the file's own floor is one per MB), and faults, the
// pages touched for the first time (each costs more than reading a page).
//
// BM_PlainReadInPieces reads the file in reads of piece bytes against reads
// of 1 MB in the same iteration: the floor of a reader that must make one
// read call per piece, as a direct open must for each Read of a stream.
//
// Both sides find the file in the page cache, and each reads into one buffer
// made and touched before the clocks start and reused by every iteration.
// The files are written with one write each, which leaves them in the page
// cache in large pieces: a read call then costs about as much as copying
// 20 KB of the file, and the floor is the hardest one. The same bytes
// written in small writes read four to five times slower, and in pieces of
// 37,000 bytes at 0.85 of their sequential read (0.4 to 0.5 here).
//
// BM_OpenAndReadOneStream times opening the file of many streams and reading
// one small stream, in the readers' transacted read-only mode against a
// direct open in the same iteration (ratio, and ratio_cpu in CPU time; goal
// at most 2). The files are left to settle first, so that the snapshot mode
// reads them in place rather than copying them. Each prints load1, the
// machine's load.
//
//   build/tests/bench/storage_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "tests/bench/load_average.h"
#include "tests/support/compound_file_builder.h"

namespace {

// One file: storages Display/Cache<s> of streams L<i>-T1 each.
struct Layout {
  int storages;
  int streamsPerStorage;
  size_t small;  // the size of every tenth stream
  size_t large;  // the size of the others
};

constexpr Layout kManyStreams = {30, 100, 1500, 37000};      // 3,000 streams; 1,500 bytes is in the mini stream
constexpr Layout kLargeStreams = {10, 10, 1 << 20, 1 << 20};  // 100 streams of 1 MB

constexpr size_t kPlainRead = 1 << 20;

struct Fixture {
  std::string path;
  uint64_t fileBytes = 0;
  uint64_t streamBytes = 0;
};

Fixture g_files[2];  // kManyStreams, kLargeStreams

using Clock = std::chrono::steady_clock;

size_t StreamSize(const Layout& layout, int i) { return i % 10 == 0 ? layout.small : layout.large; }

// Unbuffered, so that each fread is one read of the file into buffer; the
// reads go to the start of buffer, each piece bytes long.
uint64_t PlainRead(const std::string& path, std::vector<char>& buffer, size_t piece) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::setvbuf(file, nullptr, _IONBF, 0);
  uint64_t total = 0;
  for (size_t got; (got = std::fread(buffer.data(), 1, piece, file)) > 0;) total += got;
  std::fclose(file);
  return total;
}

Fixture MakeFixture(const Layout& layout, const char* name) {
  Fixture f;
  f.path = (std::filesystem::temp_directory_path() /
            ("vnf-storage-bench-" + std::to_string(getpid()) + "-" + name + ".cfb"))
               .string();
  for (int s = 0; s < layout.storages; ++s)
    for (int i = 0; i < layout.streamsPerStorage; ++i) f.streamBytes += StreamSize(layout, i);
  // Written by a child process: building the image here would leave this
  // process's allocator holding its pages, and the opens timed below would
  // then find warm memory that a reader's process does not have.
  const pid_t child = fork();
  if (child == 0) {
    vnf_test::CompoundFileBuilder builder;
    std::string bytes(layout.large, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + 7);
    for (int s = 0; s < layout.storages; ++s) {
      for (int i = 0; i < layout.streamsPerStorage; ++i)
        builder.Stream("Display/Cache" + std::to_string(s) + "/L" + std::to_string(i) + "-T1",
                       bytes.substr(0, StreamSize(layout, i)));
    }
    _exit(builder.WriteTo(f.path) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cannot write %s\n", f.path.c_str());
    std::exit(1);
  }
  f.fileBytes = std::filesystem::file_size(f.path);
  std::vector<char> buffer(kPlainRead);
  PlainRead(f.path, buffer, kPlainRead);  // into the page cache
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

// What the process has done so far: read system calls (pread among them)
// and pages touched for the first time.
struct Work {
  uint64_t readCalls = 0;
  uint64_t faults = 0;
};

Work WorkSoFar() {
  Work work;
  if (FILE* io = std::fopen("/proc/self/io", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr) {
      unsigned long long value = 0;
      if (std::sscanf(line, "syscr: %llu", &value) == 1) work.readCalls = value;
    }
    std::fclose(io);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  work.faults = uint64_t(usage.ru_minflt);
  return work;
}

// Opens the file of many streams in mode and reads the small stream L0-T1 of
// Cache0 whole; the bytes read, or 0.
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
  const std::u16string name = vnf_test::Utf16(g_files[0].path);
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
    if (a != kManyStreams.small || b != kManyStreams.small) state.SkipWithError("wrong byte count");
  }
  const double iterations = double(state.iterations());
  state.counters["direct_us"] = 1e6 * direct / iterations;
  state.counters["snapshot_us"] = 1e6 * snapshot / iterations;
  state.counters["ratio"] = snapshot / direct;
  state.counters["ratio_cpu"] = snapshotCpu / directCpu;
  state.counters["load1"] = LoadAverage();
}

// file: 0 (many streams) or 1 (large streams); piece: the size of each read.
void BM_PlainReadInPieces(benchmark::State& state) {
  const Fixture& file = g_files[state.range(0)];
  const size_t piece = size_t(state.range(1));
  std::vector<char> buffer(kPlainRead);
  double whole = 0, pieces = 0, wholeCpu = 0, piecesCpu = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    double cpuStart = CpuSeconds();
    benchmark::DoNotOptimize(PlainRead(file.path, buffer, kPlainRead));
    whole += SecondsSince(start);
    wholeCpu += CpuSeconds() - cpuStart;
    start = Clock::now();
    cpuStart = CpuSeconds();
    benchmark::DoNotOptimize(PlainRead(file.path, buffer, piece));
    pieces += SecondsSince(start);
    piecesCpu += CpuSeconds() - cpuStart;
  }
  state.counters["MB/s"] = double(file.fileBytes) * double(state.iterations()) / pieces / 1e6;
  state.counters["vs_plain"] = whole / pieces;
  state.counters["vs_plain_cpu"] = wholeCpu / piecesCpu;
  state.counters["load1"] = LoadAverage();
}

// file: 0 (many streams) or 1 (large streams). mode: 0x10 (direct,
// share-exclusive read) or 0x10040 (the readers' transacted deny-none
// snapshot, which reads a settled file in place). chunk: the size of each
// Read; 65,536 is the block of the compressed streams that readers read
// through.
void BM_ReadEveryStream(benchmark::State& state) {
  const Fixture& file = g_files[state.range(0)];
  const DWORD mode = DWORD(state.range(1));
  const size_t chunk = size_t(state.range(2));
  std::vector<char> buffer(chunk);
  std::u16string name = vnf_test::Utf16(file.path);
  std::vector<char> plainBuffer(kPlainRead);
  double seconds = 0, plainSeconds = 0, cpu = 0, plainCpu = 0;
  uint64_t read = 0, readCalls = 0, faults = 0;
  for (auto _ : state) {
    auto plainStart = Clock::now();
    double cpuStart = CpuSeconds();
    benchmark::DoNotOptimize(PlainRead(file.path, plainBuffer, kPlainRead));
    plainSeconds += SecondsSince(plainStart);
    plainCpu += CpuSeconds() - cpuStart;
    const Work before = WorkSoFar();
    cpuStart = CpuSeconds();
    auto start = Clock::now();
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, &root))) {
      state.SkipWithError("open failed");
      return;
    }
    read = ReadEveryStream(root, buffer, chunk);
    root->Release();
    seconds += SecondsSince(start);
    cpu += CpuSeconds() - cpuStart;
    const Work after = WorkSoFar();
    readCalls += after.readCalls - before.readCalls;
    faults += after.faults - before.faults;
  }
  if (read != file.streamBytes) state.SkipWithError("wrong byte count");
  const double iterations = double(state.iterations());
  state.SetBytesProcessed(int64_t(file.streamBytes) * state.iterations());
  state.counters["MB/s"] = double(file.streamBytes) * iterations / seconds / 1e6;
  state.counters["vs_plain"] = (double(file.streamBytes) / seconds) / (double(file.fileBytes) / plainSeconds);
  // The same ratio in CPU time (the plain read moves the whole file, the
  // streams a little less).
  state.counters["vs_plain_cpu"] = (double(file.streamBytes) / cpu) / (double(file.fileBytes) / plainCpu);
  state.counters["read_calls"] = double(readCalls) / iterations;
  state.counters["faults"] = double(faults) / iterations;
  state.counters["load1"] = LoadAverage();
}

constexpr int64_t kDirect = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr int64_t kSnapshot = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;

BENCHMARK(BM_PlainReadInPieces)
    ->ArgNames({"file", "piece"})
    ->Args({0, 65536})
    ->Args({0, int64_t(kManyStreams.large)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryStream)
    ->ArgNames({"file", "mode", "chunk"})
    ->ArgsProduct({{0, 1}, {kDirect, kSnapshot}, {1 << 20, 65536}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadOneStream)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Layout* layouts[] = {&kManyStreams, &kLargeStreams};
  const char* names[] = {"many", "large"};
  for (int i = 0; i < 2; ++i) {
    g_files[i] = MakeFixture(*layouts[i], names[i]);
    std::printf("file %d, %s: %llu bytes, %d streams holding %llu bytes\n", i, g_files[i].path.c_str(),
                (unsigned long long)g_files[i].fileBytes, layouts[i]->storages * layouts[i]->streamsPerStorage,
                (unsigned long long)g_files[i].streamBytes);
  }
  // A snapshot reads a file in place only once its times lie far enough in
  // the past to tell a later change.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Fixture& f : g_files) std::filesystem::remove(f.path);
  return 0;
}

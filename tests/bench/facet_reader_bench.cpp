// Opening a document of 200 bodies of 20,000 vertices each and reading every
// strip through IFacetReader::GetBodyFaceStrip with positions, normals and
// texture parameters, against the floor: zlib's uncompress of the same
// compressed streams ("Info" and "L0-T1" of every body) in a loop, with no
// reader around it. The figure to read is the counter "ratio" of
// BM_ReadRatio: the reader's time over the floor's, both measured in the
// same run (goal: at most 2).
//
// The program runs itself again in a process whose start-up sees pinned
// render settings (a registry file of its own): the conservative threshold
// so high that the growing sections never reach it part-way, no unified
// cache, the default allocators.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "server/facet_reader.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "platform/byte_codec.h"
#include "services/obrant/startup.h"
#include "tests/bench/load_average.h"

extern char** environ;

namespace {

constexpr int kBodies = 200;
constexpr int kFaces = 10;
constexpr int kStripsPerFace = 10;
constexpr int kVerticesPerStrip = 200;  // 20,000 per body
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr char kPinnedVariable[] = "VNF_FACET_BENCH_PINNED";

struct PinnedSetting {
  const char* name;
  DWORD value;
};
const PinnedSetting kPinnedSettings[] = {
    {"ConservativeThreshold", 1000000}, {"AllocateConservatively", 0}, {"DisableMMF", 0},
    {"UseMMF", 1},                      {"UseUnifiedCache", 0},        {"RenderCacheInfoMap", 1},
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string TempPath(const char* name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// A wavy sheet per face: each strip a row of 100 cells across it.
RenderCacheDescription BodyCache(int body) {
  RenderCacheDescription cache;
  cache.info.box.min = Vector3(0, 0, -1);
  cache.info.box.max = Vector3(kFaces, kStripsPerFace, 1);
  GeometryStreamDescription stream;
  for (int f = 0; f < kFaces; ++f) {
    FaceDescription face;
    face.faceId = ULONG(f + 1);
    face.styleSlots[0] = ULONG(body % 7 + 1);
    for (int s = 0; s < kStripsPerFace; ++s) {
      StripDescription strip;
      for (int i = 0; i < kVerticesPerStrip; ++i) {
        const double x = f + (i / 2) / 100.0, y = s + (i % 2);
        const double z = 0.1 * std::sin(3 * x + body) * std::cos(2 * y);
        strip.positions.push_back(Vector3(x, y, z));
        const double nx = -0.3 * std::cos(3 * x + body) * std::cos(2 * y), ny = 0.2 * std::sin(3 * x + body) * std::sin(2 * y);
        const double length = std::sqrt(nx * nx + ny * ny + 1);
        strip.normals.push_back(Vector3(-nx / length, -ny / length, 1 / length));
        strip.textureParameters.push_back(float(x / kFaces));
        strip.textureParameters.push_back(float(y / kStripsPerFace));
      }
      face.strips.push_back(strip);
    }
    stream.faces.push_back(face);
  }
  cache.streams.push_back(stream);
  return cache;
}

IStorage* CreateChild(IStorage* parent, const OLECHAR* name) {
  IStorage* child = nullptr;
  return SUCCEEDED(parent->CreateStorage(name, kCreate, 0, 0, &child)) ? child : nullptr;
}

bool WriteDocument(const std::string& path) {
  IStorage* root = nullptr;
  if (FAILED(StgCreateDocfile(Wide(path).c_str(), kCreate, 0, &root))) return false;
  bool ok = true;
  IStorage* bodies = CreateChild(root, u"BODYSTORE");
  IStorage* display = CreateChild(root, u"Display");
  ok = bodies != nullptr && display != nullptr;
  for (int b = 0; ok && b < kBodies; ++b) {
    IStream* stream = nullptr;
    ok = SUCCEEDED(bodies->CreateStream(Wide("Body" + std::to_string(b + 1) + "_p_b").c_str(), kCreate, 0, 0, &stream));
    if (ok) stream->Release();
    ok = ok && SUCCEEDED(WriteRenderCacheStorage(display, ULONG(b + 1), BodyCache(b), TRUE));
  }
  if (bodies != nullptr) bodies->Release();
  if (display != nullptr) display->Release();
  ok = ok && SUCCEEDED(root->Commit(STGC_DEFAULT));
  root->Release();
  return ok;
}

struct StoredBlock {
  ULONG rawLength;
  ULONG storedLength;
  size_t offset;  // in its stream's bytes
};

struct StoredStream {
  std::vector<BYTE> bytes;
  std::vector<StoredBlock> blocks;
};

bool ReadStoredStream(IStorage* cache, const OLECHAR* name, StoredStream* out) {
  IStream* stream = nullptr;
  if (FAILED(cache->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return false;
  STATSTG stat;
  stream->Stat(&stat, STATFLAG_NONAME);
  out->bytes.resize(size_t(stat.cbSize.QuadPart));
  ULONG read = 0;
  stream->Read(out->bytes.data(), ULONG(out->bytes.size()), &read);
  stream->Release();
  for (size_t at = 0; at + 8 <= out->bytes.size() && DWORD(LittleEndianValue(&out->bytes[at], 4)) != 0;) {
    const StoredBlock block = {DWORD(LittleEndianValue(&out->bytes[at], 4)),
                                 DWORD(LittleEndianValue(&out->bytes[at + 4], 4)), at + 8};
    if (block.offset + block.storedLength > out->bytes.size()) return false;
    out->blocks.push_back(block);
    at = block.offset + block.storedLength;
  }
  return read == out->bytes.size();
}

struct Workload {
  std::string path;
  BSTR name = nullptr;
  std::vector<StoredStream> streams;  // what the loads inflate
  size_t rawBytes = 0;
  bool ready = false;

  Workload() : path(TempPath("facet_reader_bench") + ".vnd") {
    if (!WriteDocument(path)) return;
    name = SysAllocString(Wide(path).c_str());
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(name, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root))) return;
    IStorage* display = nullptr;
    bool ok = SUCCEEDED(root->OpenStorage(u"Display", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &display));
    for (int b = 0; ok && b < kBodies; ++b) {
      IStorage* cache = nullptr;
      ok = SUCCEEDED(display->OpenStorage(Wide("Cache" + std::to_string(b + 1)).c_str(), nullptr,
                                          STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &cache));
      for (const OLECHAR* stream : {u"Info", u"L0-T1"}) {
        streams.emplace_back();
        ok = ok && ReadStoredStream(cache, stream, &streams.back());
      }
      if (cache != nullptr) cache->Release();
    }
    if (display != nullptr) display->Release();
    root->Release();
    for (const StoredStream& stream : streams)
      for (const StoredBlock& block : stream.blocks) rawBytes += block.rawLength;
    ready = ok;
  }
  ~Workload() {
    SysFreeString(name);
    std::remove(path.c_str());
  }
};

Workload& TheWorkload() {
  static Workload workload;
  return workload;
}

void FloorRound(std::vector<BYTE>& out) {
  for (const StoredStream& stream : TheWorkload().streams)
    for (const StoredBlock& block : stream.blocks) {
      uLongf length = block.rawLength;
      uncompress(out.data(), &length, stream.bytes.data() + block.offset, block.storedLength);
    }
}

// The process's resident bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Open, every strip of every body with its three arrays, Close; the vertex
// count read. *residentOpen, when given, gets the resident bytes just before
// Close.
LONGLONG ReaderRound(IFacetReader* reader, BSTR name, double* residentOpen = nullptr) {
  LONGLONG vertices = 0;
  if (reader->Open(name) != S_OK) return -1;
  SAFEARRAY* positions = nullptr;
  VARIANT normals, params;
  VariantInit(&normals);
  VariantInit(&params);
  normals.vt = params.vt = VT_ARRAY | VT_R8;
  normals.parray = params.parray = nullptr;
  LONG bodies = 0;
  reader->get_BodyCount(&bodies);
  for (LONG b = 1; b <= bodies; ++b) {
    LONG faces = 0;
    reader->get_BodyFaceCount(b, &faces);
    for (LONG f = 1; f <= faces; ++f) {
      LONG strips = 0;
      reader->get_BodyFaceStripCount(b, f, &strips);
      for (LONG s = 1; s <= strips; ++s) {
        LONG n = 0;
        if (reader->GetBodyFaceStrip(b, f, s, &n, &positions, &normals, &params) != S_OK) return -1;
        vertices += n;
      }
    }
  }
  SafeArrayDestroy(positions);
  VariantClear(&normals);
  VariantClear(&params);
  if (residentOpen != nullptr) *residentOpen = ResidentBytes();
  reader->Close();
  return vertices;
}

class Reader {
 public:
  Reader() : reader_(new ComObject<FacetReader>) { reader_->AddRef(); }
  ~Reader() { reader_->Release(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  IFacetReader* get() const { return reader_; }

 private:
  FacetReader* reader_;
};

constexpr LONGLONG kAllVertices = LONGLONG(kBodies) * kFaces * kStripsPerFace * kVerticesPerStrip;

void BM_UncompressFloor(benchmark::State& state) {
  std::vector<BYTE> out(kCompressedBlockSize);
  for (auto _ : state) {
    FloorRound(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheWorkload().rawBytes));
}

void BM_OpenAndReadEveryStrip(benchmark::State& state) {
  Reader reader;
  for (auto _ : state) {
    if (ReaderRound(reader.get(), TheWorkload().name) != kAllVertices) state.SkipWithError("the document did not read whole");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAllVertices);
}

void BM_ReadRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Reader reader;
  std::vector<BYTE> out(kCompressedBlockSize);
  Clock::duration floorTime{}, readerTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    FloorRound(out);
    const Clock::time_point middle = Clock::now();
    if (ReaderRound(reader.get(), TheWorkload().name) != kAllVertices) state.SkipWithError("the document did not read whole");
    const Clock::time_point end = Clock::now();
    floorTime += middle - start;
    readerTime += end - middle;
    benchmark::DoNotOptimize(out.data());
  }
  const double iterations = double(state.iterations());
  state.counters["floor_ms"] = 1e3 * std::chrono::duration<double>(floorTime).count() / iterations;
  state.counters["reader_ms"] = 1e3 * std::chrono::duration<double>(readerTime).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(readerTime).count() /
                            std::chrono::duration<double>(floorTime).count();
}

// N documents on N threads against N processes. Each reader has a copy of
// the document of its own; a process is this program run again to read one
// copy (kChildVariable names it), so that no two processes share a section.
// Each iteration times, interleaved: one thread on one document, N threads,
// N processes (each its start-up and a first round, as a process reading one
// document pays them). "scaling" is N threads' throughput over one thread's (goal at
// least 0.8 N), "per_thread" that over N, "vs_processes" N threads'
// throughput over N processes' (goal at least 0.9).
constexpr char kChildVariable[] = "VNF_FACET_BENCH_CHILD";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct DocumentCopy {
  std::string path;
  BSTR name = nullptr;
};

// Copies k = 0 .. n-1 of the workload's document, made on first use.
const std::vector<DocumentCopy>& DocumentCopies(size_t n) {
  static std::vector<DocumentCopy> copies;
  static struct Remover {
    ~Remover() {
      for (DocumentCopy& copy : copies) {
        SysFreeString(copy.name);
        std::remove(copy.path.c_str());
      }
    }
  } remover;
  while (copies.size() < n) {
    DocumentCopy copy;
    copy.path = TheWorkload().path + "-" + std::to_string(copies.size());
    FILE* in = std::fopen(TheWorkload().path.c_str(), "rb");
    FILE* out = std::fopen(copy.path.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while (in != nullptr && out != nullptr && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
      std::fwrite(buffer.data(), 1, got, out);
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
    copy.name = SysAllocString(Wide(copy.path).c_str());
    copies.push_back(copy);
  }
  return copies;
}

// The CPU time of this process, all threads, in seconds.
double ProcessCpuSeconds() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A thread's time since it began, split as the scheduler accounts it.
struct ThreadTimes {
  double running = 0;  // on a processor
  double queued = 0;   // ready, waiting for a processor
  double blocked = 0;  // neither: waiting on a lock, a fault, the disk
};

// The calling thread's running and queued seconds so far.
bool ReadSchedulerTimes(double* running, double* queued) {
  unsigned long long run = 0, wait = 0;
  FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
  if (file == nullptr) return false;
  const bool read = std::fscanf(file, "%llu %llu", &run, &wait) == 2;
  std::fclose(file);
  *running = 1e-9 * double(run);
  *queued = 1e-9 * double(wait);
  return read;
}

bool ThreadsRound(size_t n, Clock::duration* time, double* cpuSeconds = nullptr, ThreadTimes* times = nullptr) {
  const std::vector<DocumentCopy>& copies = DocumentCopies(n);
  std::vector<LONGLONG> read(n, -1);
  std::vector<ThreadTimes> spent(n);
  const double cpuStart = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (size_t k = 0; k < n; ++k)
    threads.emplace_back([&, k] {
      double running = 0, queued = 0;
      ReadSchedulerTimes(&running, &queued);
      const Clock::time_point begun = Clock::now();
      {
        Reader reader;
        read[k] = ReaderRound(reader.get(), copies[k].name);
      }
      double ranTo = 0, queuedTo = 0;
      if (!ReadSchedulerTimes(&ranTo, &queuedTo)) return;
      spent[k].running = ranTo - running;
      spent[k].queued = queuedTo - queued;
      spent[k].blocked = Seconds(Clock::now() - begun) - spent[k].running - spent[k].queued;
    });
  for (std::thread& thread : threads) thread.join();
  *time += Clock::now() - start;
  if (cpuSeconds != nullptr) *cpuSeconds += ProcessCpuSeconds() - cpuStart;
  if (times != nullptr)
    for (const ThreadTimes& t : spent) {
      times->running += t.running;
      times->queued += t.queued;
      times->blocked += t.blocked;
    }
  for (LONGLONG vertices : read)
    if (vertices != kAllVertices) return false;
  return true;
}

bool ProcessesRound(size_t n, Clock::duration* time) {
  const std::vector<DocumentCopy>& copies = DocumentCopies(n);
  char self[] = "facet_reader_bench";
  char* argv[] = {self, nullptr};
  std::vector<pid_t> children;
  const Clock::time_point start = Clock::now();
  for (size_t k = 0; k < n; ++k) {
    setenv(kChildVariable, copies[k].path.c_str(), 1);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0) children.push_back(child);
  }
  unsetenv(kChildVariable);
  bool ok = children.size() == n;
  for (pid_t child : children) {
    int status = 1;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  *time += Clock::now() - start;
  return ok;
}

// The child's one round on the copy that kChildVariable names.
int ChildRound(const char* path) {
  BSTR name = SysAllocString(Wide(path).c_str());
  LONGLONG vertices = 0;
  {
    Reader reader;
    vertices = ReaderRound(reader.get(), name);
  }
  SysFreeString(name);
  return vertices == kAllVertices ? 0 : 1;
}

void BM_ThreadsAgainstProcesses(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  Clock::duration one{}, threads{}, processes{}, warming{};
  double threadsCpu = 0;
  // The document copies are made and this process's sections grown before
  // the clocks run; a process pays its start-up and a first round.
  if (!ThreadsRound(n, &warming)) state.SkipWithError("a document did not read whole");
  double load = 0;
  ThreadTimes oneTimes, threadsTimes;
  for (auto _ : state) {
    load += LoadAverage();
    if (!ThreadsRound(1, &one, nullptr, &oneTimes) || !ThreadsRound(n, &threads, &threadsCpu, &threadsTimes) ||
        !ProcessesRound(n, &processes))
      state.SkipWithError("a document did not read whole");
  }
  const double iterations = double(state.iterations());
  state.counters["one_ms"] = 1e3 * Seconds(one) / iterations;
  state.counters["threads_ms"] = 1e3 * Seconds(threads) / iterations;
  state.counters["processes_ms"] = 1e3 * Seconds(processes) / iterations;
  state.counters["scaling"] = double(n) * Seconds(one) / Seconds(threads);
  state.counters["per_thread"] = Seconds(one) / Seconds(threads);
  state.counters["vs_processes"] = Seconds(processes) / Seconds(threads);
  // CPU seconds per wall second while the N threads ran: N when no thread
  // waited, whether on a lock or for a processor of the machine.
  state.counters["threads_busy"] = threadsCpu / Seconds(threads);
  // A loaded machine keeps ready threads waiting for a processor, which
  // hides what the threads do to each other: these leave that time out.
  // "blocked_share": of the N threads' time, the share spent neither running
  // nor ready (lock waits, faults, the disk); 0 when nothing is shared.
  // "scaling_own_cpus": the scaling with a processor for each thread, N times
  // one thread's running and blocked time per document over that of the N
  // threads (goal at least 0.8 N).
  const double threadsOwn = threadsTimes.running + threadsTimes.blocked;
  const double threadsAll = threadsOwn + threadsTimes.queued;
  state.counters["blocked_share"] = threadsAll > 0 ? threadsTimes.blocked / threadsAll : 0;
  state.counters["scaling_own_cpus"] =
      threadsOwn > 0 ? double(n) * (oneTimes.running + oneTimes.blocked) / (threadsOwn / double(n)) : 0;
  state.counters["load1"] = load / iterations;
}

// Resident memory before the first Open of this process, with every strip
// read, and after Close (MB). Registered first, so that no other benchmark
// has read the document before it.
void BM_ResidentMemory(benchmark::State& state) {
  double before = 0, open = 0, after = 0;
  for (auto _ : state) {
    Reader reader;
    before = ResidentBytes();
    if (ReaderRound(reader.get(), TheWorkload().name, &open) != kAllVertices)
      state.SkipWithError("the document did not read whole");
    after = ResidentBytes();
  }
  state.counters["before_open_MB"] = before / 1e6;
  state.counters["all_read_MB"] = open / 1e6;
  state.counters["after_close_MB"] = after / 1e6;
  state.counters["load1"] = LoadAverage();
}

BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadEveryStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRatio)->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadsAgainstProcesses)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Stores the pinned settings in a registry file of their own and runs this
// program again with it; the child's start-up reads them.
int RunPinned(char** argv) {
  const std::string registry = TempPath("facet_reader_bench-registry") + ".txt";
  std::remove(registry.c_str());
  setenv("VNFACET_REGISTRY", registry.c_str(), 1);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vexmoor Group\\Varnel\\Render", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "facet_reader_bench: the settings cannot be stored in %s\n", registry.c_str());
    return 1;
  }
  for (const PinnedSetting& setting : kPinnedSettings)
    RegSetValueExA(key, setting.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&setting.value), sizeof(DWORD));
  RegCloseKey(key);
  setenv(kPinnedVariable, "1", 1);
  pid_t child = 0;
  int status = 1;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (const char* suffix : {"", ".lock"}) std::remove((registry + suffix).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kPinnedVariable) == nullptr) return RunPinned(argv);
  // The program links the server code, not the module whose load starts the
  // services.
  StartServices();
  if (const char* child = std::getenv(kChildVariable)) return ChildRound(child);
  benchmark::Initialize(&argc, argv);
  // Built before the clocks start.
  if (!TheWorkload().ready) {
    std::fprintf(stderr, "facet_reader_bench: the document cannot be written\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

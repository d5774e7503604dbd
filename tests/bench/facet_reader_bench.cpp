// Opening a document shaped like a large model (200 bodies, 1,000 faces,
// 37,438 strips, 4.06 million vertices) and reading every strip through
// IFacetReader::GetBodyFaceStrip with positions, normals and texture
// parameters, against two floors measured in the same run, interleaved with
// the reader's rounds. Both inflate every block of the compressed streams
// that the loads inflate ("Info" and "L0-T1" of every body) from the
// streams' bytes, gathered into memory before the clocks start, into one
// reused 64 KB buffer, and do nothing else: no file read, no walk of the
// compound file, no geometry kept.
//   - zlib: uncompress of each block, which makes and frees an inflate
//     state per block;
//   - libdeflate: libdeflate_zlib_decompress of each block with one
//     decompressor kept across blocks and rounds. The fastest that a reader
//     that inflates every block could be on this machine.
// BM_ReadRatio prints the reader's time over each floor ("ratio_zlib",
// "ratio_libdeflate"; goal at most 1.2 for the latter) and the floors' own
// speed ratio ("libdeflate_speedup": zlib's time over libdeflate's).
// BM_FirstRound runs this program again for one reader round in a fresh
// process and for one floor round in another, and prints the first round
// over the fresh floor and over the warm one (goal at most 1.5), with each
// child round's system time and page faults beside, and the geometry
// sections that the first round held at Close against the bytes its blocks
// used in them.
// BM_ResidentMemory prints the resident memory before the first Open, with
// every strip read, right after Close (given-back sections are kept for the
// next documents) and once the kept sections have been idle long enough to
// go back to the system.
//
// The program runs itself again in a process whose start-up sees pinned
// render settings (a registry file of its own): the conservative threshold
// so high that the growing sections never reach it part-way, no unified
// cache, the default allocators.
//
// VNF_FACET_BENCH_BODIES=n makes a document of n bodies instead of 200, for
// profiling under valgrind; VNF_FACET_BENCH_WRITE=path only writes the
// document to path, and VNF_FACET_BENCH_CHILD=path (with
// VNF_FACET_BENCH_ROUNDS=k) reads it k times and exits, so that a profiler
// sees the reader alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "server/facet_reader.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "services/obrant/divere3v/kept_sections.h"
#include "services/obrant/divere3v/section_totals.h"
#include "platform/byte_codec.h"
#include "services/obrant/startup.h"
#include "tests/bench/load_average.h"

extern char** environ;

namespace {

constexpr int kDefaultBodies = 200;
constexpr int kFaces = 5;  // per body
// Faces have 37 or 38 strips, 37.438 on average; strips 108 or 110
// vertices, 108.45 on average: spread evenly, as the fractions of a line
// drawn across the faces and strips.
constexpr int kFewestStrips = 37, kFacesOfOneStripMore = 438;  // in 1,000
constexpr int kFewestVertices = 108, kStripsOfTwoVerticesMore = 9;  // in 40
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr char kPinnedVariable[] = "VNF_FACET_BENCH_PINNED";
constexpr char kBodiesVariable[] = "VNF_FACET_BENCH_BODIES";
constexpr char kWriteVariable[] = "VNF_FACET_BENCH_WRITE";

struct PinnedSetting {
  const char* name;
  DWORD value;
};
const PinnedSetting kPinnedSettings[] = {
    {"ConservativeThreshold", 1000000}, {"AllocateConservatively", 0}, {"DisableMMF", 0},
    {"UseMMF", 1},                      {"UseUnifiedCache", 0},        {"RenderCacheInfoMap", 1},
};

int Bodies() {
  static const int bodies = [] {
    const char* text = std::getenv(kBodiesVariable);
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : kDefaultBodies;
  }();
  return bodies;
}

// The k-th of evenly spread items, `of` in `in`, is one more.
int OneMore(LONGLONG k, int of, int in) { return int((k + 1) * of / in - k * of / in); }

int StripsOfFace(int body, int face) {
  return kFewestStrips + OneMore(LONGLONG(body) * kFaces + face, kFacesOfOneStripMore, 1000);
}

// Strips are numbered across the document, so that the vertex counts do not
// repeat with every face.
int VerticesOfStrip(LONGLONG strip) { return kFewestVertices + 2 * OneMore(strip, kStripsOfTwoVerticesMore, 40); }

// The number of the document's first strip of body.
LONGLONG FirstStripOf(int body) {
  LONGLONG strips = 0;
  for (int b = 0; b < body; ++b)
    for (int f = 0; f < kFaces; ++f) strips += StripsOfFace(b, f);
  return strips;
}

LONGLONG AllVertices() {
  static const LONGLONG all = [] {
    LONGLONG vertices = 0, strip = 0;
    for (int b = 0; b < Bodies(); ++b)
      for (int f = 0; f < kFaces; ++f)
        for (int s = 0; s < StripsOfFace(b, f); ++s) vertices += VerticesOfStrip(strip++);
    return vertices;
  }();
  return all;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string TempPath(const char* name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// Heights and normals to 1/1024: values of that precision make the blocks
// inflate about four times, near what a large model's document does (a file
// of 43 MB for 180 MB of vertex arrays); unrounded ones would barely
// compress (83 MB).
double Rounded(double value) { return std::round(value * 1024) / 1024; }

// A wavy sheet per face: each strip a row of cells across it.
RenderCacheDescription BodyCache(int body) {
  RenderCacheDescription cache;
  cache.info.box.min = Vector3(0, 0, -1);
  cache.info.box.max = Vector3(kFaces, kFewestStrips + 1, 1);
  GeometryStreamDescription stream;
  LONGLONG number = FirstStripOf(body);
  for (int f = 0; f < kFaces; ++f) {
    FaceDescription face;
    face.faceId = ULONG(f + 1);
    face.styleSlots[0] = ULONG(body % 7 + 1);
    const int strips = StripsOfFace(body, f);
    for (int s = 0; s < strips; ++s) {
      StripDescription strip;
      const int n = VerticesOfStrip(number++);
      for (int i = 0; i < n; ++i) {
        const double x = f + (i / 2) / double(n / 2), y = s + (i % 2);
        const double z = Rounded(0.1 * std::sin(3 * x + body) * std::cos(2 * y));
        strip.positions.push_back(Vector3(x, y, z));
        const double nx = -0.3 * std::cos(3 * x + body) * std::cos(2 * y), ny = 0.2 * std::sin(3 * x + body) * std::sin(2 * y);
        const double length = std::sqrt(nx * nx + ny * ny + 1);
        strip.normals.push_back(Vector3(Rounded(-nx / length), Rounded(-ny / length), Rounded(1 / length)));
        strip.textureParameters.push_back(float(x / kFaces));
        strip.textureParameters.push_back(float(y / strips));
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
  for (int b = 0; ok && b < Bodies(); ++b) {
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

// The stored form of the streams a load of every body inflates.
bool ReadStoredStreams(BSTR name, std::vector<StoredStream>* streams) {
  IStorage* root = nullptr;
  if (FAILED(StgOpenStorage(name, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root))) return false;
  IStorage* display = nullptr;
  bool ok = SUCCEEDED(root->OpenStorage(u"Display", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &display));
  for (int b = 0; ok && b < Bodies(); ++b) {
    IStorage* cache = nullptr;
    ok = SUCCEEDED(display->OpenStorage(Wide("Cache" + std::to_string(b + 1)).c_str(), nullptr,
                                        STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &cache));
    for (const OLECHAR* stream : {u"Info", u"L0-T1"}) {
      streams->emplace_back();
      ok = ok && ReadStoredStream(cache, stream, &streams->back());
    }
    if (cache != nullptr) cache->Release();
  }
  if (display != nullptr) display->Release();
  root->Release();
  return ok;
}

struct Workload {
  std::string path;
  BSTR name = nullptr;
  std::vector<StoredStream> streams;  // what the loads inflate
  size_t rawBytes = 0;
  bool ready = false;

  // The document at path, written first unless it exists already.
  explicit Workload(const std::string& at, bool write) : path(at), owned(write) {
    if (write && !WriteDocument(path)) return;
    name = SysAllocString(Wide(path).c_str());
    if (!ReadStoredStreams(name, &streams)) return;
    for (const StoredStream& stream : streams)
      for (const StoredBlock& block : stream.blocks) rawBytes += block.rawLength;
    ready = rawBytes > 0;
  }
  ~Workload() {
    SysFreeString(name);
    if (owned) std::remove(path.c_str());
  }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

 private:
  bool owned;
};

Workload& TheWorkload() {
  static Workload workload(TempPath("facet_reader_bench") + ".vnd", true);
  return workload;
}

void ZlibFloorRound(const Workload& workload, std::vector<BYTE>& out) {
  for (const StoredStream& stream : workload.streams)
    for (const StoredBlock& block : stream.blocks) {
      uLongf length = block.rawLength;
      uncompress(out.data(), &length, stream.bytes.data() + block.offset, block.storedLength);
    }
}

// What the libdeflate floor keeps from round to round, as a reader keeps its
// buffers: the decompressor and one block's buffer.
class LibdeflateFloor {
 public:
  LibdeflateFloor() : decompressor_(libdeflate_alloc_decompressor()), out_(kCompressedBlockSize) {}
  ~LibdeflateFloor() { libdeflate_free_decompressor(decompressor_); }
  LibdeflateFloor(const LibdeflateFloor&) = delete;
  LibdeflateFloor& operator=(const LibdeflateFloor&) = delete;

  // Every block inflated; false when one failed.
  bool Round(const Workload& workload) {
    bool ok = decompressor_ != nullptr;
    for (const StoredStream& stream : workload.streams)
      for (const StoredBlock& block : stream.blocks)
        ok = ok && libdeflate_zlib_decompress(decompressor_, stream.bytes.data() + block.offset, block.storedLength,
                                              out_.data(), block.rawLength, nullptr) == LIBDEFLATE_SUCCESS;
    benchmark::DoNotOptimize(out_.data());
    return ok;
  }

 private:
  libdeflate_decompressor* decompressor_;
  std::vector<BYTE> out_;
};

// The process's resident bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// What a reader round holds with every strip read, just before Close.
struct OpenFigures {
  double resident = 0;           // the process's resident bytes
  ULONGLONG sectionBytes = 0;    // the geometry sections of all allocators
  ULONGLONG graphicInUse = 0;    // the bytes of GRAPHIC's blocks in use
};

// Open, every strip of every body with its three arrays, Close; the vertex
// count read. *open, when given, gets what the round holds before Close.
LONGLONG ReaderRound(IFacetReader* reader, BSTR name, OpenFigures* open = nullptr) {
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
  if (open != nullptr) {
    open->resident = ResidentBytes();
    open->sectionBytes = TotalSectionBytes.load();
    open->graphicInUse = GraphicAllocator != nullptr ? GraphicAllocator->bytesInUse() : 0;
  }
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


void BM_UncompressFloor(benchmark::State& state) {
  std::vector<BYTE> out(kCompressedBlockSize);
  for (auto _ : state) {
    ZlibFloorRound(TheWorkload(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheWorkload().rawBytes));
}

void BM_LibdeflateFloor(benchmark::State& state) {
  LibdeflateFloor floor;
  for (auto _ : state)
    if (!floor.Round(TheWorkload())) state.SkipWithError("the document did not inflate");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheWorkload().rawBytes));
}

void BM_OpenAndReadEveryStrip(benchmark::State& state) {
  Reader reader;
  for (auto _ : state) {
    if (ReaderRound(reader.get(), TheWorkload().name) != AllVertices()) state.SkipWithError("the document did not read whole");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * AllVertices());
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The page faults this process has taken and the calling thread's CPU
// seconds so far.
struct WorkSoFar {
  double faults = 0;
  double cpuSeconds = 0;
};

WorkSoFar WorkNow() {
  WorkSoFar work;
  struct rusage usage;
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return work;
  work.faults = double(usage.ru_minflt + usage.ru_majflt);
  work.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return work;
}

// Each iteration: the zlib floor, the libdeflate floor, a reader round.
// Beside the ratios of wall time, "reader_faults" (page faults a reader
// round takes) and "cpu_ratio_libdeflate" (the reader's CPU time over the
// libdeflate floor's, both on this thread), which a loaded machine moves
// less.
void BM_ReadRatio(benchmark::State& state) {
  Reader reader;
  LibdeflateFloor libdeflate;
  std::vector<BYTE> out(kCompressedBlockSize);
  Clock::duration zlibTime{}, libdeflateTime{}, readerTime{};
  double load = 0, readerFaults = 0, readerCpu = 0, libdeflateCpu = 0;
  for (auto _ : state) {
    load += LoadAverage();
    const Clock::time_point start = Clock::now();
    ZlibFloorRound(TheWorkload(), out);
    const Clock::time_point zlibDone = Clock::now();
    const WorkSoFar floorStart = WorkNow();
    if (!libdeflate.Round(TheWorkload())) state.SkipWithError("the document did not inflate");
    const WorkSoFar floorEnd = WorkNow();
    const Clock::time_point libdeflateDone = Clock::now();
    if (ReaderRound(reader.get(), TheWorkload().name) != AllVertices()) state.SkipWithError("the document did not read whole");
    const Clock::time_point end = Clock::now();
    const WorkSoFar readerEnd = WorkNow();
    zlibTime += zlibDone - start;
    libdeflateTime += libdeflateDone - zlibDone;
    readerTime += end - libdeflateDone;
    libdeflateCpu += floorEnd.cpuSeconds - floorStart.cpuSeconds;
    readerCpu += readerEnd.cpuSeconds - floorEnd.cpuSeconds;
    readerFaults += readerEnd.faults - floorEnd.faults;
    benchmark::DoNotOptimize(out.data());
  }
  const double iterations = double(state.iterations());
  state.counters["reader_faults"] = readerFaults / iterations;
  state.counters["cpu_ratio_libdeflate"] = libdeflateCpu > 0 ? readerCpu / libdeflateCpu : 0;
  state.counters["zlib_ms"] = 1e3 * Seconds(zlibTime) / iterations;
  state.counters["libdeflate_ms"] = 1e3 * Seconds(libdeflateTime) / iterations;
  state.counters["reader_ms"] = 1e3 * Seconds(readerTime) / iterations;
  state.counters["ratio_zlib"] = Seconds(readerTime) / Seconds(zlibTime);
  state.counters["ratio_libdeflate"] = Seconds(readerTime) / Seconds(libdeflateTime);
  state.counters["libdeflate_speedup"] = Seconds(zlibTime) / Seconds(libdeflateTime);
  state.counters["load1"] = load / iterations;
}

// A first round in a fresh process: this program run again (kFirstVariable
// says which round, kChildVariable the document), timing its one round
// after its start-up and writing the seconds to its standard output.
constexpr char kFirstVariable[] = "VNF_FACET_BENCH_FIRST";
constexpr char kChildVariable[] = "VNF_FACET_BENCH_CHILD";
constexpr char kRoundsVariable[] = "VNF_FACET_BENCH_ROUNDS";
// With kChildVariable: a first round, then a warm round when the parent says
// so (see WarmProcessesRound).
constexpr char kWarmVariable[] = "VNF_FACET_BENCH_WARM";

// What a child reports of its first round: the seconds, and the system time
// and page faults of its process over the round; for a reader round also
// what it held before Close.
struct ChildFigures {
  double seconds = -1;  // negative when the child failed
  double systemSeconds = 0;
  double faults = 0;
  double sectionBytes = 0;
  double graphicInUse = 0;
};

// The system seconds and minor page faults of this process so far.
void ProcessSystemTime(double* seconds, double* faults) {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return;
  *seconds = double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
  *faults = double(usage.ru_minflt);
}

// Written by a child after its first round, read by FirstRoundInChild.
void PrintChildFigures(const ChildFigures& figures) {
  std::printf("%.9f %.6f %.0f %.0f %.0f\n", figures.seconds, figures.systemSeconds, figures.faults,
              figures.sectionBytes, figures.graphicInUse);
}

// The first round of kind ("reader" or "floor") in a fresh process.
ChildFigures FirstRoundInChild(const char* kind) {
  ChildFigures failed;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return failed;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  char self[] = "facet_reader_bench";
  char* argv[] = {self, nullptr};
  setenv(kFirstVariable, kind, 1);
  setenv(kChildVariable, TheWorkload().path.c_str(), 1);
  pid_t child = 0;
  const bool spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ) == 0;
  unsetenv(kFirstVariable);
  unsetenv(kChildVariable);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string text;
  char chunk[64];
  ssize_t got = 0;
  while ((got = read(pipeEnds[0], chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(chunk, size_t(got));
  }
  close(pipeEnds[0]);
  if (!spawned) return failed;
  int status = 1;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ChildFigures figures;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &figures.seconds, &figures.systemSeconds, &figures.faults,
                  &figures.sectionBytes, &figures.graphicInUse) != 5)
    return failed;
  return figures;
}

// Each iteration: a fresh process's first reader round, a fresh process's
// first libdeflate floor round, and a warm libdeflate floor round here.
// "ratio_fresh_floor" is the first reader round over the fresh floor,
// "ratio_warm_floor" over the warm one. "first_sys_ms" and "first_faults"
// are the system time and page faults of the reader child's round, mostly
// the system clearing the new memory of the geometry; "floor_sys_ms" and
// "floor_faults" those of the floor child's round. "sections_MB" is what the
// geometry sections held before Close, "in_use_MB" what GRAPHIC's blocks
// used of it.
void BM_FirstRound(benchmark::State& state) {
  LibdeflateFloor warm;
  if (!warm.Round(TheWorkload())) state.SkipWithError("the document did not inflate");
  ChildFigures first, freshFloor;
  first.seconds = freshFloor.seconds = 0;
  double load = 0;
  Clock::duration warmFloor{};
  auto add = [](ChildFigures& sum, const ChildFigures& round) {
    sum.seconds += round.seconds;
    sum.systemSeconds += round.systemSeconds;
    sum.faults += round.faults;
    sum.sectionBytes += round.sectionBytes;
    sum.graphicInUse += round.graphicInUse;
  };
  for (auto _ : state) {
    load += LoadAverage();
    const ChildFigures reader = FirstRoundInChild("reader");
    const ChildFigures floor = FirstRoundInChild("floor");
    const Clock::time_point start = Clock::now();
    if (!warm.Round(TheWorkload())) state.SkipWithError("the document did not inflate");
    warmFloor += Clock::now() - start;
    if (reader.seconds < 0 || floor.seconds < 0) state.SkipWithError("a child round failed");
    add(first, reader);
    add(freshFloor, floor);
  }
  const double iterations = double(state.iterations());
  state.counters["first_ms"] = 1e3 * first.seconds / iterations;
  state.counters["fresh_floor_ms"] = 1e3 * freshFloor.seconds / iterations;
  state.counters["warm_floor_ms"] = 1e3 * Seconds(warmFloor) / iterations;
  state.counters["ratio_fresh_floor"] = first.seconds / freshFloor.seconds;
  state.counters["ratio_warm_floor"] = first.seconds / Seconds(warmFloor);
  state.counters["first_sys_ms"] = 1e3 * first.systemSeconds / iterations;
  state.counters["first_faults"] = first.faults / iterations;
  state.counters["floor_sys_ms"] = 1e3 * freshFloor.systemSeconds / iterations;
  state.counters["floor_faults"] = freshFloor.faults / iterations;
  state.counters["sections_MB"] = first.sectionBytes / iterations / 1e6;
  state.counters["in_use_MB"] = first.graphicInUse / iterations / 1e6;
  state.counters["load1"] = load / iterations;
}

// N documents on N threads against N processes. Each reader has a copy of
// the document of its own; a process is this program run again to read one
// copy (kChildVariable names it), so that no two processes share a section.
// Each iteration times, interleaved: one thread on one document, N threads,
// N processes (each its start-up and a first round, as a process reading one
// document pays them), and N processes that stay up, timed on their second
// round only. "scaling" is N threads' throughput over one thread's (goal at
// least 0.8 N), "per_thread" that over N, "vs_processes" N threads'
// throughput over N processes' (goal at least 0.9), "vs_warm_processes" over
// that of N processes that have read a document before, the fair
// comparison for a server that stays up.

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
    if (vertices != AllVertices()) return false;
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

// One byte through a pipe end, through EINTR; false at its end or failure.
bool WriteByte(int fd, char byte) {
  ssize_t put = 0;
  while ((put = write(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return put == 1;
}

bool ReadByte(int fd) {
  char byte = 0;
  ssize_t got = 0;
  while ((got = read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1;
}

// N processes that have each read their copy once, timed from the moment
// all are ready to the moment the last has read its copy again: what N
// processes that stay up cost per document, without their start-up and
// first round.
bool WarmProcessesRound(size_t n, Clock::duration* time) {
  const std::vector<DocumentCopy>& copies = DocumentCopies(n);
  char self[] = "facet_reader_bench";
  char* argv[] = {self, nullptr};
  struct Child {
    pid_t pid = 0;
    int go = -1;    // the parent writes here to start the warm round
    int told = -1;  // the child writes a byte when ready and when done
  };
  std::vector<Child> children;
  setenv(kWarmVariable, "1", 1);
  for (size_t k = 0; k < n; ++k) {
    int go[2], told[2];
    if (pipe(go) != 0) break;
    if (pipe(told) != 0) {
      close(go[0]);
      close(go[1]);
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, told[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, go[1]);
    posix_spawn_file_actions_addclose(&actions, told[0]);
    setenv(kChildVariable, copies[k].path.c_str(), 1);
    Child child;
    const bool spawned = posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(go[0]);
    close(told[1]);
    child.go = go[1];
    child.told = told[0];
    if (!spawned) {
      close(child.go);
      close(child.told);
      break;
    }
    children.push_back(child);
  }
  unsetenv(kChildVariable);
  unsetenv(kWarmVariable);
  bool ok = children.size() == n;
  for (const Child& child : children) ok = ReadByte(child.told) && ok;
  const Clock::time_point start = Clock::now();
  for (const Child& child : children) ok = WriteByte(child.go, 'g') && ok;
  for (const Child& child : children) ok = ReadByte(child.told) && ok;
  *time += Clock::now() - start;
  for (const Child& child : children) {
    close(child.go);
    close(child.told);
    int status = 1;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// The child's rounds on the document that kChildVariable names: one reader
// round, or kRoundsVariable of them; with kFirstVariable its one round of
// that kind, its figures written to the standard output (PrintChildFigures).
int ChildRound(const char* path) {
  const char* first = std::getenv(kFirstVariable);
  ChildFigures figures;
  double systemBefore = 0, faultsBefore = 0;
  if (first != nullptr && std::strcmp(first, "floor") == 0) {
    const Workload workload(path, false);
    LibdeflateFloor floor;
    ProcessSystemTime(&systemBefore, &faultsBefore);
    const Clock::time_point start = Clock::now();
    const bool ok = workload.ready && floor.Round(workload);
    figures.seconds = Seconds(Clock::now() - start);
    ProcessSystemTime(&figures.systemSeconds, &figures.faults);
    figures.systemSeconds -= systemBefore;
    figures.faults -= faultsBefore;
    PrintChildFigures(figures);
    return ok ? 0 : 1;
  }
  const char* roundsText = std::getenv(kRoundsVariable);
  const int rounds = first == nullptr && roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 1;
  BSTR name = SysAllocString(Wide(path).c_str());
  bool ok = true;
  if (std::getenv(kWarmVariable) != nullptr) {
    Reader reader;
    ok = ReaderRound(reader.get(), name) == AllVertices();
    ok = WriteByte(STDOUT_FILENO, 'r') && ReadByte(STDIN_FILENO) && ok;
    ok = ReaderRound(reader.get(), name) == AllVertices() && ok;
    ok = WriteByte(STDOUT_FILENO, 'd') && ok;
  } else {
    Reader reader;
    for (int k = 0; k < rounds; ++k) {
      OpenFigures open;
      if (k == 0) ProcessSystemTime(&systemBefore, &faultsBefore);
      const Clock::time_point start = Clock::now();
      ok = ReaderRound(reader.get(), name, &open) == AllVertices() && ok;
      if (k != 0) continue;
      figures.seconds = Seconds(Clock::now() - start);
      ProcessSystemTime(&figures.systemSeconds, &figures.faults);
      figures.systemSeconds -= systemBefore;
      figures.faults -= faultsBefore;
      figures.sectionBytes = double(open.sectionBytes);
      figures.graphicInUse = double(open.graphicInUse);
    }
  }
  SysFreeString(name);
  if (first != nullptr) PrintChildFigures(figures);
  return ok ? 0 : 1;
}

void BM_ThreadsAgainstProcesses(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  Clock::duration one{}, threads{}, processes{}, warmProcesses{}, warming{};
  double threadsCpu = 0;
  // A process pays its start-up and a first round. The threads' rounds
  // follow an untimed round of N threads, as a warm process's round follows
  // its first: the processes' rounds take longer than the time after which
  // idle sections go back, so the threads would otherwise start cold.
  double load = 0;
  ThreadTimes oneTimes, threadsTimes;
  for (auto _ : state) {
    load += LoadAverage();
    if (!ThreadsRound(n, &warming) || !ThreadsRound(1, &one, nullptr, &oneTimes) ||
        !ThreadsRound(n, &threads, &threadsCpu, &threadsTimes) || !ProcessesRound(n, &processes) ||
        !WarmProcessesRound(n, &warmProcesses))
      state.SkipWithError("a document did not read whole");
  }
  const double iterations = double(state.iterations());
  state.counters["one_ms"] = 1e3 * Seconds(one) / iterations;
  state.counters["threads_ms"] = 1e3 * Seconds(threads) / iterations;
  state.counters["processes_ms"] = 1e3 * Seconds(processes) / iterations;
  state.counters["scaling"] = double(n) * Seconds(one) / Seconds(threads);
  state.counters["per_thread"] = Seconds(one) / Seconds(threads);
  state.counters["vs_processes"] = Seconds(processes) / Seconds(threads);
  state.counters["warm_processes_ms"] = 1e3 * Seconds(warmProcesses) / iterations;
  state.counters["vs_warm_processes"] = Seconds(warmProcesses) / Seconds(threads);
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
// read, right after Close, and once the sections and the heap's free pages
// kept at Close have gone back to the system for being idle (MB). A second round shows what a
// process that read documents before keeps after Close. Registered first,
// so that no other benchmark has read the document before it.
void BM_ResidentMemory(benchmark::State& state) {
  double before = 0, after = 0, kept = 0, secondAfter = 0, idle = 0, waited = 0;
  OpenFigures open;
  for (auto _ : state) {
    Reader reader;
    before = ResidentBytes();
    if (ReaderRound(reader.get(), TheWorkload().name, &open) != AllVertices())
      state.SkipWithError("the document did not read whole");
    after = ResidentBytes();
    kept = double(KeptSectionBytes());
    if (ReaderRound(reader.get(), TheWorkload().name) != AllVertices())
      state.SkipWithError("the document did not read whole");
    secondAfter = ResidentBytes();
    // The thread of idle sections looks about once a second.
    const Clock::time_point idleFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSectionIdleTime));
    auto keeping = [] { return KeptSectionBytes() != 0 || IsHeapCompactionPending(); };
    while (keeping() && Clock::now() - idleFrom < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waited = Seconds(Clock::now() - idleFrom);
    idle = ResidentBytes();
  }
  state.counters["before_open_MB"] = before / 1e6;
  state.counters["all_read_MB"] = open.resident / 1e6;
  state.counters["after_close_MB"] = after / 1e6;
  state.counters["kept_MB"] = kept / 1e6;
  state.counters["second_after_close_MB"] = secondAfter / 1e6;
  state.counters["after_idle_MB"] = idle / 1e6;
  state.counters["idle_s"] = waited;
  state.counters["load1"] = LoadAverage();
}

BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadEveryStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRatio)->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRound)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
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
  if (const char* path = std::getenv(kWriteVariable)) return WriteDocument(path) ? 0 : 1;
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

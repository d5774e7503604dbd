// Reading a 64 MB GCompressedStream of float vertex data against the floor:
// zlib's uncompress of the same blocks in a loop, with no stream around it.
// The figure to read is the counter "ratio" of BM_ReadRatio: the stream's MB/s
// of raw output over the floor's, both measured in the same run (goal: at
// least 0.9). The argument is the size of each Read.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "services/obrant/gcompressed_stream.h"
#include "platform/byte_codec.h"
#include "services/obrant/startup.h"

namespace {

// Builds one compressed image by writing synthetic vertex floats through a GCompressedStream into
// an HGlobal stream, then walks its block headers to record each block's lengths and offset. The
// floor round hands those recorded blocks straight to zlib, overwriting one block-sized buffer. A
// stream round rewinds a private copy of the image and reads all raw bytes back through a new
// GCompressedStream in fixed chunks. BM_ReadRatio times both rounds inside each iteration, so the
// two throughputs come from the same run.
constexpr size_t kRawBytes = 64u << 20;

struct StoredBlock {
  ULONG rawLength;
  ULONG storedLength;
  size_t offset;  // of the stored bytes in the stream
};

struct Workload {
  std::vector<BYTE> stream;
  std::vector<StoredBlock> blocks;

  Workload() {
    // Positions and normals of a tessellated wavy sheet, six floats a vertex.
    std::vector<float> vertices(kRawBytes / sizeof(float));
    // 64 MiB holds 16,777,216 floats, which gives 2,796,202 whole vertices; the last 4 floats are
    // never written and stay zero.
    for (size_t i = 0; i + 6 <= vertices.size(); i += 6) {
      const size_t vertex = i / 6;
      // u cycles through 1024 columns and v steps once per 1024 vertices, e.g. vertex 2049 gives u
      // = 1/1024 and v = 2/1024.
      const float u = float(vertex % 1024) / 1024.0f;
      const float v = float(vertex / 1024) / 1024.0f;
      const float z = 0.05f * std::sin(9.0f * u) * std::cos(7.0f * v);
      const float nx = -0.45f * std::cos(9.0f * u) * std::cos(7.0f * v);
      const float ny = 0.35f * std::sin(9.0f * u) * std::sin(7.0f * v);
      // Divides (nx, ny, 1) by its length so the stored normal has unit length.
      const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
      const float values[6] = {u, v, z, nx / length, ny / length, 1.0f / length};
      std::memcpy(&vertices[i], values, sizeof values);
    }
    IStream* inner = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &inner);
    GCompressedStream* writer = new GCompressedStream(inner);
    writer->AddRef();
    writer->Write(vertices.data(), ULONG(kRawBytes), nullptr);
    // The writer is released before the inner stream's size is taken, so Stat and the copy below
    // see what the writer left in it.
    writer->Release();
    STATSTG stat;
    inner->Stat(&stat, STATFLAG_NONAME);
    stream.resize(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER start;
    start.QuadPart = 0;
    // Writing left the position at the end, so the copy must start from a rewind.
    inner->Seek(start, STREAM_SEEK_SET, nullptr);
    inner->Read(stream.data(), ULONG(stream.size()), nullptr);
    inner->Release();
    // Each header is two little-endian 32-bit values, raw length then stored length, followed by
    // the stored bytes. The walk stops at a header whose raw length is zero. Example: a block at 0
    // with stored length 1000 puts the next header at 1008.
    for (size_t at = 0; DWORD(LittleEndianValue(&stream[at], 4)) != 0;) {
      const StoredBlock block = {DWORD(LittleEndianValue(&stream[at], 4)),
                                 DWORD(LittleEndianValue(&stream[at + 4], 4)), at + 8};
      blocks.push_back(block);
      at += 8 + block.storedLength;
    }
  }
};

const Workload& TheWorkload() {
  static const Workload workload;
  return workload;
}

IStream* NewInnerStream() {
  const Workload& w = TheWorkload();
  IStream* inner = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &inner);
  inner->Write(w.stream.data(), ULONG(w.stream.size()), nullptr);
  return inner;
}

void FloorRound(std::vector<BYTE>& out) {
  const Workload& w = TheWorkload();
  for (const StoredBlock& block : w.blocks) {
    // uncompress takes the buffer capacity in length and returns the produced size there, so every
    // rawLength must fit in out.
    uLongf length = block.rawLength;
    uncompress(out.data(), &length, w.stream.data() + block.offset, block.storedLength);
  }
}

void StreamRound(IStream* inner, std::vector<BYTE>& out, ULONG chunk) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  // Each round leaves the position at the end, and so does the copy made by NewInnerStream, so
  // every round starts with a rewind.
  inner->Seek(start, STREAM_SEEK_SET, nullptr);
  GCompressedStream* reader = new GCompressedStream(inner);
  reader->AddRef();
  // Every registered chunk size divides 64 MiB, so a round makes exactly kRawBytes / chunk reads,
  // e.g. 16,384 reads of 4096 bytes.
  for (size_t done = 0; done < kRawBytes; done += chunk) reader->Read(out.data(), chunk, nullptr);
  reader->Release();
}

void BM_UncompressFloor(benchmark::State& state) {
  std::vector<BYTE> out(kCompressedBlockSize);
  for (auto _ : state) {
    FloorRound(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts raw output bytes, matching the floor's figure with the stream's.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRawBytes));
}

void BM_CompressedStreamRead(benchmark::State& state) {
  const ULONG chunk = ULONG(state.range(0));
  IStream* inner = NewInnerStream();
  std::vector<BYTE> out(chunk);
  for (auto _ : state) {
    StreamRound(inner, out, chunk);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRawBytes));
  inner->Release();
}

void BM_ReadRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const ULONG chunk = ULONG(state.range(0));
  IStream* inner = NewInnerStream();
  // The same buffer serves both rounds, so it must hold a whole raw block and one chunk.
  std::vector<BYTE> out(chunk > kCompressedBlockSize ? chunk : kCompressedBlockSize);
  Clock::duration floorTime{}, streamTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    FloorRound(out);
    const Clock::time_point middle = Clock::now();
    StreamRound(inner, out, chunk);
    const Clock::time_point end = Clock::now();
    floorTime += middle - start;
    streamTime += end - middle;
    benchmark::DoNotOptimize(out.data());
  }
  const double megabytes = double(state.iterations()) * double(kRawBytes) / 1e6;
  const double floorMBps = megabytes / std::chrono::duration<double>(floorTime).count();
  const double streamMBps = megabytes / std::chrono::duration<double>(streamTime).count();
  state.counters["floor_MBps"] = floorMBps;
  state.counters["stream_MBps"] = streamMBps;
  // A value above 1 means the stream produced raw bytes faster than the floor.
  state.counters["ratio"] = streamMBps / floorMBps;
  inner->Release();
}

BENCHMARK(BM_UncompressFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedStreamRead)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRatio)->Arg(4096)->Arg(65536)->Arg(1 << 20)->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  StartServices();
  TheWorkload();  // built before the clocks start
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopServices();
  return 0;
}

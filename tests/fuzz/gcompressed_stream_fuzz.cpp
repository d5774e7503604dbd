// Reads arbitrary bytes as a compressed block stream, in reads of a size the
// first byte picks; then writes the same bytes through a compressed stream in
// pieces of that size, committing now and then, and checks that they read
// back whole.
//
// Byte 0 picks the read size; the rest is the stream. The seeds in
// corpus/gcompressed_stream: a stream of the trailer alone, blocks of several
// sizes at the zlib levels 0, 1, 6 and 9 (Python's zlib), and an
// incompressible block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/startup.h"

namespace {

const ULONG kReadSizes[] = {1, 7, 512, 4096, 65535, 65536, 65537, 200000};

IStream* StreamOver(const uint8_t* data, size_t size) {
  IStream* inner = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &inner);
  inner->Write(data, ULONG(size), nullptr);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  inner->Seek(start, STREAM_SEEK_SET, nullptr);
  return inner;
}

GCompressedStream* CompressedOver(IStream* inner) {
  GCompressedStream* stream = new GCompressedStream(inner);
  stream->AddRef();
  return stream;
}

void ReadArbitrary(ULONG readSize, const uint8_t* data, size_t size) {
  IStream* inner = StreamOver(data, size);
  GCompressedStream* stream = CompressedOver(inner);
  std::vector<uint8_t> buffer(readSize);
  ULONG got = 0;
  while (stream->Read(buffer.data(), readSize, &got) == S_OK && got == readSize) {
  }
  stream->Release();
  inner->Release();
}

void RoundTrip(ULONG pieceSize, const uint8_t* data, size_t size) {
  IStream* inner = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &inner);
  GCompressedStream* writer = CompressedOver(inner);
  for (size_t at = 0, piece = 0; at < size; at += pieceSize, ++piece) {
    const ULONG count = ULONG(size - at < pieceSize ? size - at : pieceSize);
    if (writer->Write(data + at, count, nullptr) != S_OK) __builtin_trap();
    // Now and then: every commit costs a whole compression.
    if ((data[at] & 0x3F) == 0) writer->Commit(STGC_DEFAULT);
  }
  writer->Release();
  LARGE_INTEGER start;
  start.QuadPart = 0;
  inner->Seek(start, STREAM_SEEK_SET, nullptr);
  GCompressedStream* reader = CompressedOver(inner);
  std::vector<uint8_t> back(size + 1);
  ULONG got = 0;
  if (size != 0 && (reader->Read(back.data(), ULONG(size), &got) != S_OK || got != size ||
                    std::memcmp(back.data(), data, size) != 0))
    __builtin_trap();
  if (reader->Read(back.data(), 1, &got) != E_FAIL) __builtin_trap();
  reader->Release();
  inner->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ULONG readSize = kReadSizes[data[0] % (sizeof kReadSizes / sizeof kReadSizes[0])];
  ReadArbitrary(readSize, data + 1, size - 1);
  RoundTrip(readSize, data + 1, size - 1);
  return 0;
}

/*
 * Tests GCompressedStream's writer and reader. Data is cut into blocks of at most 65,536 raw
 * bytes, each stored as a little-endian raw length, a stored length and zlib data, with a
 * twelve-byte trailer after the last block. Helpers build blocks by hand (U32, Deflate, Block) or
 * take a writer's output apart (ParseBlocks), so tests check both the layout and the bytes read
 * back. The fixture's ByteStream is the inner stream; its failure switches and the compress
 * defined here drive the error paths. Each test holds its own reference on inner, so
 * inner->bytes() can be checked after the compressed stream's Release has written the trailer.
 */
#include "services/obrant/gcompressed_stream.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/services/obrant/stream_fixture.h"

namespace {

// compress fails only when zlib has no memory, which a test cannot arrange;
// this program's own compress stands in front of zlib's and fails on demand.
bool compressFails = false;

}  // namespace

// RTLD_NEXT finds the next compress in load order, zlib's, and the static caches that lookup.
// Deflate below calls compress2, so compressFails never affects the test's own blocks.
extern "C" int compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
  if (compressFails) return Z_MEM_ERROR;
  using Compress = int (*)(Bytef*, uLongf*, const Bytef*, uLong);
  static const Compress zlibCompress = reinterpret_cast<Compress>(dlsym(RTLD_NEXT, "compress"));
  return zlibCompress(dest, destLen, source, sourceLen);
}

namespace {

using vnf_test::ByteStream;

// The length argument is needed: the const char* constructor would stop at the first zero byte and
// give an empty string.
const std::string kTrailer("\0\0\0\0\0\0\0\0\xED\xED\xED\xED", 12);

// A stream over inner with the count of 1 that CreateCompressedStream gives.
GCompressedStream* Over(IStream* inner) {
  // With a count of 1, one Release destroys the stream. That is where the pending block and the
  // trailer get written.
  GCompressedStream* stream = new GCompressedStream(inner);
  stream->AddRef();
  return stream;
}

// Values stay in 0..60, and the (i >> 9) term shifts the pattern every 512 bytes. The seed moves
// the start, so pieces differ: with seed 1, i = 0 gives 13 and i = 1 gives 20.
std::string Pattern(size_t size, uint32_t seed = 1) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed * 13 + (i >> 9)) % 61);
  return bytes;
}

// mt19937 output truncated to bytes is close to incompressible, so its stored length exceeds its
// raw length.
std::string Noise(size_t size, uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// Little-endian, as the block headers are: U32(10) gives the bytes 0x0A, 0, 0, 0.
std::string U32(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return std::string(b, 4);
}

std::string Deflate(const std::string& raw) {
  // compressBound is a size compress2 cannot overrun. The string is then cut to the length
  // compress2 reports.
  uLongf length = compressBound(raw.size());
  std::string out(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(raw.data()),
                      raw.size(), Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(length);
  return out;
}

std::string Block(const std::string& raw) {
  const std::string stored = Deflate(raw);
  // Header first: the raw length, then the stored length, then the zlib bytes.
  return U32(uint32_t(raw.size())) + U32(uint32_t(stored.size())) + stored;
}

struct BlockList {
  std::vector<uint32_t> rawLengths;
  std::vector<uint32_t> storedLengths;
  std::string raw;
  bool endsWithTrailer = false;
};

// Splits what a writer produced into blocks and inflates them.
BlockList ParseBlocks(const std::string& bytes) {
  BlockList list;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    // p[3] is cast before the shift, because a promoted int shifted left by 24 would overflow for
    // bytes of 0x80 and up.
    const uint32_t u = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    const uint32_t c = p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24;
    // A zero raw length marks the trailer. endsWithTrailer holds only if every remaining byte
    // matches kTrailer exactly, so a short or padded trailer leaves it false.
    if (u == 0) {
      list.endsWithTrailer = bytes.substr(at) == kTrailer;
      break;
    }
    // A block whose stored bytes run past the end stops parsing, and endsWithTrailer stays false.
    if (at + 8 + c > bytes.size()) break;
    std::string raw(u, '\0');
    uLongf length = u;
    // Passing u as the output size also checks that the block inflates to exactly its declared raw
    // length.
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&raw[0]), &length, p + 8, c), Z_OK);
    EXPECT_EQ(length, u);
    list.rawLengths.push_back(u);
    list.storedLengths.push_back(c);
    list.raw += raw;
    at += 8 + c;
  }
  return list;
}

HRESULT WriteAll(IStream* stream, const std::string& bytes) {
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes.data(), ULONG(bytes.size()), &written);
  if (SUCCEEDED(hr)) {
    // The written count is checked only when the call succeeds.
    EXPECT_EQ(written, bytes.size());
  }
  return hr;
}

// Writes each piece with one call, committing where a piece is empty.
std::string Written(const std::vector<std::string>& pieces) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = Over(inner);
  for (const std::string& piece : pieces) {
    if (piece.empty()) {
      EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    } else {
      EXPECT_EQ(WriteAll(stream, piece), S_OK);
    }
  }
  stream->Release();
  // Taken after Release, so the bytes include the final block and the trailer.
  std::string bytes = inner->bytes();
  inner->Release();
  return bytes;
}

TEST(GCompressedStream, StreamNeverWrittenHoldsOnlyTheTrailer) {
  EXPECT_EQ(Written({}), kTrailer);
  EXPECT_EQ(Written({""}), kTrailer);  // a Commit with nothing pending writes no block
}

TEST(GCompressedStream, FullBlockWaitsAndOneByteMoreSendsItAtOnce) {
  struct Case {
    size_t size;
    size_t storedBeforeRelease;  // blocks the inner stream holds right after the write
    std::vector<uint32_t> rawLengths;
  } cases[] = {
      {65535, 0, {65535}},
      {65536, 0, {65536}},
      {65537, 1, {65536, 1}},
      {3 * 65536 + 5, 3, {65536, 65536, 65536, 5}},
  };
  for (const Case& c : cases) {
    ByteStream* inner = new ByteStream;
    GCompressedStream* stream = Over(inner);
    const std::string data = Pattern(c.size);
    EXPECT_EQ(WriteAll(stream, data), S_OK);
    // The first two cases show that a block of exactly 65,536 stays buffered: a full block leaves
    // only when one more byte arrives. 3 × 65,536 + 5 therefore sends three blocks during the
    // write, and the 5 bytes follow on Release.
    EXPECT_EQ(ParseBlocks(inner->bytes()).rawLengths.size(), c.storedBeforeRelease) << c.size;
    stream->Release();
    const BlockList list = ParseBlocks(inner->bytes());
    EXPECT_EQ(list.rawLengths, c.rawLengths) << c.size;
    EXPECT_TRUE(list.endsWithTrailer);
    EXPECT_EQ(list.raw, data);
    inner->Release();
  }
}

TEST(GCompressedStream, CommitEndsTheBlockEarly) {
  const BlockList list = ParseBlocks(Written({Pattern(10, 1), "", Pattern(10, 2)}));
  EXPECT_EQ(list.rawLengths, (std::vector<uint32_t>{10, 10}));
  EXPECT_TRUE(list.endsWithTrailer);
  EXPECT_EQ(list.raw, Pattern(10, 1) + Pattern(10, 2));

  // Small writes gather into one block; a commit in a full buffer's middle
  // splits it there.
  const BlockList split = ParseBlocks(Written({Pattern(40000), Pattern(40000, 3), "", Pattern(70000, 4)}));
  // 40,000 + 40,000 fills 65,536, which leaves when the next byte comes. The Commit flushes the
  // other 14,464. The 70,000 sends 65,536 and leaves 4,464 for Release.
  EXPECT_EQ(split.rawLengths, (std::vector<uint32_t>{65536, 14464, 65536, 4464}));
  EXPECT_EQ(split.raw, Pattern(40000) + Pattern(40000, 3) + Pattern(70000, 4));
}

TEST(GCompressedStream, ReaderGetsExactlyWhatWasWrittenWhateverTheBoundaries) {
  const std::vector<std::string> pieces = {Pattern(1), Pattern(65535, 2), "", Pattern(70000, 3),
                                           Noise(20000),  "",              Pattern(131072, 4)};
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  // The blocks are 65,536 (1 + 65,535, committed), 65,536, 24,464 (4,464 plus the noise,
  // committed), then two of 65,536 from the last piece.
  const std::string bytes = Written(pieces);
  // Read sizes that straddle, match and undercut the block sizes.
  for (ULONG chunk : {1u, 1000u, 65536u, 65537u, 300000u}) {
    ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes));
    GCompressedStream* stream = Over(inner);
    std::string back;
    std::string buffer(chunk, '\0');
    while (back.size() < all.size()) {
      // All pieces total 286,608 bytes, so with a chunk of 300,000 a single Read asks for
      // everything that is left.
      const ULONG want = ULONG(std::min<size_t>(chunk, all.size() - back.size()));
      // got starts at an odd value, so the check proves Read stored the count.
      ULONG got = 12345;
      ASSERT_EQ(stream->Read(&buffer[0], want, &got), S_OK) << chunk;
      ASSERT_EQ(got, want);
      back.append(buffer, 0, got);
    }
    EXPECT_EQ(back, all);
    // One byte more meets the trailer; the count is not written.
    ULONG got = 12345;
    EXPECT_EQ(stream->Read(&buffer[0], 1, &got), E_FAIL);
    EXPECT_EQ(got, 12345u);
    stream->Release();
    inner->Release();
  }
}

TEST(GCompressedStream, ReadingOneByteMoreThanTheStreamHoldsFails) {
  const std::string data = Pattern(1000);
  const std::string bytes = Written({data});
  ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes));
  GCompressedStream* stream = Over(inner);
  std::string buffer(1001, '\0');
  ULONG got = 7;
  // Only 1,000 bytes exist, so the read fails as a whole. There is no partial success with a short
  // count, and got stays untouched.
  EXPECT_EQ(stream->Read(&buffer[0], 1001, &got), E_FAIL);
  EXPECT_EQ(got, 7u);
  stream->Release();
  inner->Release();
}

TEST(GCompressedStream, IncompressibleBlocksAreReadBack) {
  const std::string data = Noise(2 * 65536 + 100, 9);
  const std::string bytes = Written({data});
  const BlockList list = ParseBlocks(bytes);
  ASSERT_EQ(list.storedLengths.size(), 3u);
  // A full noise block stores more than 65,536 bytes, yet it stays within
  // kCompressedBlockCapacity, and the reader accepts it.
  EXPECT_GT(list.storedLengths[0], 65536u);
  EXPECT_LE(list.storedLengths[0], kCompressedBlockCapacity);

  ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes));
  GCompressedStream* stream = Over(inner);
  std::string back(data.size(), '\0');
  ULONG got = 0;
  EXPECT_EQ(stream->Read(&back[0], ULONG(back.size()), &got), S_OK);
  EXPECT_EQ(got, data.size());
  EXPECT_EQ(back, data);
  stream->Release();
  inner->Release();
}

// The first Read over a hand-made stream.
HRESULT FirstRead(const std::string& bytes, ULONG count, std::string* out = nullptr) {
  ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes));
  GCompressedStream* stream = Over(inner);
  std::string buffer(count, '\0');
  ULONG got = 0;
  HRESULT hr = stream->Read(&buffer[0], count, &got);
  // Only the got bytes Read reported are kept.
  if (out != nullptr) *out = buffer.substr(0, got);
  stream->Release();
  inner->Release();
  return hr;
}

TEST(GCompressedStream, HeadersOutsideTheBoundsFail) {
  const std::string ten = Pattern(10);
  const std::string stored = Deflate(ten);
  const std::string full(kCompressedBlockCapacity + 1, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {"the block itself", Block(ten) + kTrailer, S_OK},
      {"U = 0", U32(0) + U32(uint32_t(stored.size())) + stored, E_FAIL},
      {"U = 65,537", U32(65537) + U32(uint32_t(stored.size())) + stored, E_FAIL},
      {"C = 0", U32(10) + U32(0) + stored, E_FAIL},
      {"C = 72,102", U32(10) + U32(72102) + full, E_FAIL},
      {"U above what it inflates to", U32(11) + U32(uint32_t(stored.size())) + stored, E_FAIL},
      {"U below what it inflates to", U32(9) + U32(uint32_t(stored.size())) + stored, E_FAIL},
      {"stored bytes cut short", U32(10) + U32(uint32_t(stored.size())) + stored.substr(0, 4), E_FAIL},
      {"stored bytes that are no zlib data", U32(10) + U32(10) + ten, E_FAIL},
      {"raw length cut short", std::string("\x0a\0", 2), E_FAIL},
      {"stored length missing", U32(10), E_FAIL},
      {"empty stream", std::string(), E_FAIL},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(FirstRead(c.bytes, 10, &out), c.expected) << c.what;
    if (c.expected == S_OK) {
      EXPECT_EQ(out, ten);
    }
  }
  // The largest stored length that is allowed passes the header check and
  // fails only as zlib data.
  EXPECT_EQ(FirstRead(U32(10) + U32(72101) + full, 10), E_FAIL);
  // Zero padding after the end of the zlib data is accepted, as long as the stored length covers
  // it.
  std::string padded = stored + std::string(72101 - stored.size(), '\0');
  std::string out;
  EXPECT_EQ(FirstRead(U32(10) + U32(72101) + padded + kTrailer, 10, &out), S_OK);
  EXPECT_EQ(out, ten);
}

TEST(GCompressedStream, ZeroCountsSucceedWithNothing) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = Over(inner);
  ULONG count = 99;
  // A null buffer is accepted with a count of 0. The count is set to 0, and no block is written.
  EXPECT_EQ(stream->Write(nullptr, 0, &count), S_OK);
  EXPECT_EQ(count, 0u);
  count = 99;
  EXPECT_EQ(stream->Read(nullptr, 0, &count), S_OK);
  EXPECT_EQ(count, 0u);
  stream->Release();
  EXPECT_EQ(inner->bytes(), kTrailer);
  inner->Release();
}

TEST(GCompressedStream, WithoutAnInnerStreamEverythingFails) {
  // With a null inner stream every call fails and leaves count unwritten. Release still destroys
  // the stream, returning 0.
  GCompressedStream* stream = Over(nullptr);
  char byte = 0;
  ULONG count = 5;
  EXPECT_EQ(stream->Read(&byte, 1, &count), E_FAIL);
  EXPECT_EQ(stream->Write(&byte, 1, &count), E_FAIL);
  EXPECT_EQ(stream->Commit(STGC_DEFAULT), E_FAIL);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(GCompressedStream, OnlyIStreamAndIUnknownAndNoSeeking) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = Over(inner);
  // p starts pointing at itself, so the later null check proves QueryInterface cleared it on
  // failure.
  void* p = &p;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, &p), S_OK);
  EXPECT_EQ(p, static_cast<IStream*>(stream));
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(stream->QueryInterface(IID_IStorage, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Each successful QueryInterface added a reference, taking the count from 1 to 3.
  EXPECT_EQ(stream->Release(), 2u);
  EXPECT_EQ(stream->Release(), 1u);

  LARGE_INTEGER move;
  move.QuadPart = 0;
  ULARGE_INTEGER size;
  size.QuadPart = 0;
  IStream* clone = nullptr;
  STATSTG stat;
  // The stream is forward-only: every member besides Read, Write, Commit and the IUnknown methods
  // answers E_NOTIMPL here.
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(size), E_NOTIMPL);
  EXPECT_EQ(stream->CopyTo(inner, size, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(size, size, LOCK_WRITE), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(size, size, LOCK_WRITE), E_NOTIMPL);
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), E_NOTIMPL);
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(stream->Release(), 0u);
  inner->Release();
}

TEST(GCompressedStream, FailedCompressionWritesNothingForTheBlock) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = Over(inner);
  EXPECT_EQ(WriteAll(stream, Pattern(100)), S_OK);
  compressFails = true;
  EXPECT_EQ(stream->Commit(STGC_DEFAULT), E_FAIL);
  compressFails = false;
  EXPECT_EQ(inner->bytes(), "");
  // The stream stays failed: a block missing in the middle would shift all
  // that follows.
  EXPECT_EQ(WriteAll(stream, Pattern(100)), E_FAIL);
  stream->Release();
  EXPECT_EQ(inner->bytes(), kTrailer);
  inner->Release();

  inner = new ByteStream;
  stream = Over(inner);
  compressFails = true;
  // 65,537 bytes force the first full block out inside Write, so the compress failure comes back
  // from Write itself.
  EXPECT_EQ(WriteAll(stream, Pattern(65537)), E_FAIL);
  compressFails = false;
  stream->Release();
  // Even after a failed compress, Release writes the trailer.
  EXPECT_EQ(inner->bytes(), kTrailer);
  inner->Release();
}

TEST(GCompressedStream, FailedInnerWritesAreReportedAndTheTrailerStillFollows) {
  struct Case {
    const char* what;
    long long budget;  // bytes the inner stream takes before it fails
    bool shortWrites;
    HRESULT expected;
  } cases[] = {
      {"header refused", 0, false, STG_E_MEDIUMFULL},
      {"stored bytes refused", 8, false, STG_E_MEDIUMFULL},
      {"write cut short", -1, true, E_FAIL},
  };
  for (const Case& c : cases) {
    for (int via = 0; via < 2; ++via) {  // 0: Write of 65,537 bytes, 1: Commit
      ByteStream* inner = new ByteStream;
      GCompressedStream* stream = Over(inner);
      inner->FailWritesAfter(c.budget);
      if (c.shortWrites) inner->ShortWrites(4);
      if (via == 0) {
        EXPECT_EQ(WriteAll(stream, Pattern(65537)), c.expected) << c.what;
      } else {
        EXPECT_EQ(WriteAll(stream, Pattern(10)), S_OK);
        EXPECT_EQ(stream->Commit(STGC_DEFAULT), c.expected) << c.what;
      }
      // The failure is kept: a second Commit returns the same code.
      EXPECT_EQ(stream->Commit(STGC_DEFAULT), c.expected) << c.what;
      // before marks what the failed writes left, such as an 8-byte header, so only what Release
      // adds is compared.
      const size_t before = inner->bytes().size();
      // -1 and ~0u are the values this test uses to lift both inner limits before Release.
      inner->FailWritesAfter(-1);
      inner->ShortWrites(~0u);
      EXPECT_EQ(stream->Release(), 0u);
      EXPECT_EQ(inner->bytes().substr(before), kTrailer) << c.what;
      inner->Release();
    }
  }
}

TEST(GCompressedStream, FailedReadLeavesTheStreamFailed) {
  // The middle block declares 3 stored bytes that are not zlib data. A valid block follows it.
  const std::string bytes = Block(Pattern(10)) + U32(10) + U32(3) + "xyz" + Block(Pattern(10, 2)) + kTrailer;
  ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes));
  GCompressedStream* stream = Over(inner);
  std::string buffer(10, '\0');
  ULONG got = 0;
  EXPECT_EQ(stream->Read(&buffer[0], 10, &got), S_OK);
  EXPECT_EQ(stream->Read(&buffer[0], 10, &got), E_FAIL);
  // The stream does not move on to the valid third block: once a read fails, every later read
  // fails.
  EXPECT_EQ(stream->Read(&buffer[0], 10, &got), E_FAIL);
  stream->Release();
  inner->Release();
}

TEST(GCompressedStream, ShortInnerReadsFail) {
  // The header and the stored bytes must come in whole reads.
  const std::string bytes = Block(Pattern(100)) + kTrailer;
  ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes));
  // The inner stream is set to short reads of 3 before the compressed stream first reads from it.
  inner->ShortReads(3);
  GCompressedStream* stream = Over(inner);
  std::string buffer(100, '\0');
  ULONG got = 0;
  EXPECT_EQ(stream->Read(&buffer[0], 100, &got), E_FAIL);
  stream->Release();
  inner->Release();
}

}  // namespace

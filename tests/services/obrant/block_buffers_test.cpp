// The block buffers a compressed stream takes: a pair a thread kept from an
// earlier stream serves its next one, so that streams made while the module
// heap has no room still work; with none kept, the heap's shortage still
// fails the stream.
#include "services/obrant/block_buffers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/testing.h"
#include "services/obrant/gcompressed_stream.h"
#include "tests/services/obrant/stream_fixture.h"

namespace {

using vnf_test::ByteStream;

// A stream over inner with the count of 1 that CreateCompressedStream gives;
// NULL when the stream could not be made for lack of memory.
GCompressedStream* MakeStream(IStream* inner) {
  try {
    GCompressedStream* stream = new GCompressedStream(inner);
    stream->AddRef();
    return stream;
  } catch (const StructuredException& e) {
    EXPECT_EQ(e.Code(), DWORD(STATUS_NO_MEMORY));
    return nullptr;
  }
}

// More than a block, so that both buffers carry bytes.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed * 13 + (i >> 9)) % 61);
  return bytes;
}

// The bytes of a compressed stream holding text.
std::string Compressed(const std::string& text) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = MakeStream(inner);
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return {};
  EXPECT_EQ(stream->Write(text.data(), ULONG(text.size()), nullptr), S_OK);
  stream->Release();
  const std::string bytes = inner->bytes();
  inner->Release();
  return bytes;
}

// What a stream made over bytes reads back, size bytes of it; "no stream"
// when none could be made.
std::string ReadBack(const std::string& bytes, size_t size) {
  ByteStream* inner = new ByteStream(std::make_shared<std::string>(bytes), false);
  GCompressedStream* stream = MakeStream(inner);
  std::string text = "no stream";
  if (stream != nullptr) {
    text.assign(size, '\0');
    if (stream->Read(&text[0], ULONG(size), nullptr) != S_OK) text = "read failed";
    stream->Release();
  }
  inner->Release();
  return text;
}

class HeapWithoutRoom {
 public:
  HeapWithoutRoom() { SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1); }
  ~HeapWithoutRoom() { SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0); }
  HeapWithoutRoom(const HeapWithoutRoom&) = delete;
  HeapWithoutRoom& operator=(const HeapWithoutRoom&) = delete;
};

TEST(BlockBuffers, AStreamGoneLeavesItsPairToTheThreadsNextStream) {
  const std::string first = Pattern(100000, 1), second = Pattern(70000, 2);
  const std::string firstBytes = Compressed(first), secondBytes = Compressed(second);
  // Each on a thread of its own, which starts with nothing kept.
  std::thread([&] {
    {
      HeapWithoutRoom dry;
      EXPECT_EQ(ReadBack(firstBytes, first.size()), "no stream");
    }
    EXPECT_EQ(ReadBack(firstBytes, first.size()), first);
    HeapWithoutRoom dry;
    // The pair of the stream just gone, holding what it left there, gives
    // the other stream exactly its own bytes, and goes on to the next.
    EXPECT_EQ(ReadBack(secondBytes, second.size()), second);
    EXPECT_EQ(ReadBack(firstBytes, first.size()), first);
  }).join();
}

TEST(BlockBuffers, AThreadKeepsAFewPairsAndTheOthersGoBack) {
  std::thread([] {
    std::vector<GCompressedStream*> streams;
    std::vector<ByteStream*> inners;
    for (int k = 0; k < kKeptBlockBufferPairs + 3; ++k) {
      inners.push_back(new ByteStream);
      streams.push_back(MakeStream(inners.back()));
      ASSERT_NE(streams.back(), nullptr);
    }
    for (GCompressedStream* stream : streams) stream->Release();
    streams.clear();
    HeapWithoutRoom dry;
    for (int k = 0; k < kKeptBlockBufferPairs + 1; ++k) streams.push_back(MakeStream(inners[size_t(k)]));
    for (int k = 0; k < kKeptBlockBufferPairs; ++k) EXPECT_NE(streams[size_t(k)], nullptr) << k;
    EXPECT_EQ(streams.back(), nullptr);
    for (GCompressedStream* stream : streams)
      if (stream != nullptr) stream->Release();
    for (ByteStream* inner : inners) inner->Release();
  }).join();
}

// Taking a kept pair counts as an allocation: the allocation plan fails it
// as it fails a pair made afresh, and the pair stays kept for the next
// taker, which gets it while the heap has no room.
TEST(BlockBuffers, TakingAKeptPairIsAnAllocationThatCanFail) {
  std::thread([] {
    BYTE* raw = nullptr;
    {
      const BlockBuffers first;
      raw = first.raw();
    }
    SetAllocationFault(0, 1);
    DWORD refused = 0;
    try {
      const BlockBuffers again;
    } catch (const StructuredException& e) {
      refused = e.Code();
    }
    LONG skip = 0, count = 0;
    GetAllocationFault(&skip, &count);
    SetAllocationFault(0, 0);
    EXPECT_EQ(refused, DWORD(STATUS_NO_MEMORY));
    EXPECT_EQ(count, 0);
    HeapWithoutRoom dry;
    const BlockBuffers kept;
    EXPECT_EQ(kept.raw(), raw);
  }).join();
}

TEST(BlockBuffers, APairGoesToTheThreadThatReleasesTheStream) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = nullptr;
  std::thread([&] { stream = MakeStream(inner); }).join();
  ASSERT_NE(stream, nullptr);
  const std::string text = Pattern(5000, 3);
  const std::string bytes = Compressed(text);
  std::thread([&] {
    stream->Release();
    HeapWithoutRoom dry;
    EXPECT_EQ(ReadBack(bytes, text.size()), text);
  }).join();
  std::thread([&] {
    HeapWithoutRoom dry;
    EXPECT_EQ(ReadBack(bytes, text.size()), "no stream");
  }).join();
  inner->Release();
}

}  // namespace

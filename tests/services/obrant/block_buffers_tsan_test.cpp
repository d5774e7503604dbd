// Compressed streams read on several threads at once, each stream begun on
// one thread and finished and released on another, so that the block
// buffers move from thread to thread through the pairs the threads keep.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/obrant/gcompressed_stream.h"
#include "tests/services/obrant/compressed_bytes.h"
#include "tests/services/obrant/stream_fixture.h"

namespace {

using vnf_test::ByteStream;
using vnf_test::CompressedBytes;

constexpr int kThreads = 4;
constexpr int kRounds = 40;
constexpr size_t kTextBytes = 150000;  // three blocks

std::string Text(int seed) {
  std::string bytes(kTextBytes, '\0');
  // Each byte is (i * 7 + seed * 13 + (i >> 9)) % 61, so it lies in 0..60. Seeds shift the pattern
  // by 13 (byte 0 is 0 for seed 0 and 13 for seed 1), which keeps each thread's text distinct; i
  // >> 9 changes the pattern every 512 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + size_t(seed) * 13 + (i >> 9)) % 61);
  return bytes;
}

std::string ReadPart(GCompressedStream* stream, size_t size) {
  std::string part(size, '\0');
  // Any failed read gives the 11-byte marker, which can never equal the 75000-byte slices it is
  // compared with, so a failure always counts as wrong.
  if (stream->Read(&part[0], ULONG(size), nullptr) != S_OK) return "read failed";
  return part;
}

struct Pending {
  GCompressedStream* stream;
  ByteStream* inner;
  int text;  // whose text it holds
};

// Each thread counts into its own slot of wrong, indexed by its t, so the counters need no lock;
// they are read only after every thread has been joined.
TEST(BlockBuffersThreads, StreamsFinishedOnOtherThreadsReadTheirOwnBytes) {
  std::vector<std::string> texts, stored;
  for (int t = 0; t < kThreads; ++t) {
    texts.push_back(Text(t));
    stored.push_back(CompressedBytes(texts.back()));
  }
  // The first read takes 75000 bytes, and the second read takes the other 75000.
  const size_t half = kTextBytes / 2;
  std::mutex mutex;
  std::deque<Pending> pending;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        ByteStream* inner = new ByteStream(std::make_shared<std::string>(stored[size_t(t)]), false);
        GCompressedStream* stream = new GCompressedStream(inner);
        // The stream's reference is given up by next.stream->Release() after the second read, once
        // the entry has come back out of pending.
        stream->AddRef();
        // Only the first half is checked here, against the thread's own text.
        if (ReadPart(stream, half) != texts[size_t(t)].substr(0, half)) ++wrong[size_t(t)];
        Pending next;
        {
          std::lock_guard<std::mutex> lock(mutex);
          pending.push_back({stream, inner, t});
          next = pending.front();
          pending.pop_front();
        }
        // The expected bytes come from the entry's own text index, not from t, while a mismatch is
        // charged to the reading thread t.
        if (ReadPart(next.stream, kTextBytes - half) != texts[size_t(next.text)].substr(half)) ++wrong[size_t(t)];
        next.stream->Release();
        // The inner stream is released after the compressed stream that was built over it.
        next.inner->Release();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  // The queue must end empty, so every stream that was pushed was also taken out, read and
  // released.
  EXPECT_TRUE(pending.empty());
}

}  // namespace

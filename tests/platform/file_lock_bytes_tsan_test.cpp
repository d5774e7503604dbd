// A settled document read in the readers' snapshot mode from several threads
// at once, through one open shared by all of them and through an open of each
// thread's own, whose read-ahead buffers come from and go back to one pool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/settled_file.h"

namespace {

constexpr DWORD kDocument = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD kChild = STGM_SHARE_EXCLUSIVE | STGM_READ;
constexpr int kStreams = 4;

// Stream i: bytes that differ by position and by stream; stream 0 lives in
// the mini stream, the others span the read-ahead.
std::string Contents(int i) {
  std::string bytes(i == 0 ? 1500 : 600000 + size_t(i) * 150000, '\0');
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char((k / 4) * 131 + size_t(i) * 29 + k % 4);
  return bytes;
}

std::u16string Name(int i) { return u"S" + std::u16string(1, char16_t(u'0' + i)); }

// Reads stream i of root in pieces of piece bytes; true when it holds its contents.
bool ReadsWhole(IStorage* root, int i, size_t piece) {
  IStream* stream = nullptr;
  if (FAILED(root->OpenStream(Name(i).c_str(), nullptr, kChild, 0, &stream))) return false;
  std::string read;
  std::string buffer(piece, '\0');
  ULONG got = 0;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr = stream->Read(&buffer[0], ULONG(piece), &got)) && got != 0) read.append(buffer, 0, got);
  stream->Release();
  return hr == S_OK && read == Contents(i);
}

}  // namespace

TEST(SnapshotThreads, OneSnapshotIsReadFromSeveralThreads) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vnf-snapshot-threads-" + std::to_string(getpid()) + ".vnd");
  vnf_test::CompoundFileBuilder builder;
  for (int i = 0; i < kStreams; ++i) builder.Stream("S" + std::to_string(i), Contents(i));
  ASSERT_TRUE(builder.WriteTo(path.string()));
  // Settled, so that the snapshot reads the file in place.
  vnf_test::WaitUntilSettled(path.string());
  const std::u16string name = vnf_test::Utf16(path.string());

  IStorage* shared = nullptr;
  ASSERT_EQ(S_OK, StgOpenStorage(name.c_str(), nullptr, kDocument, nullptr, 0, &shared));
  std::vector<int> good(2 * kStreams, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kStreams; ++t) {
    // Each stream of the shared open by one thread, in pieces of its own size.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        if (ReadsWhole(shared, t, size_t(3000 + t * 7000))) ++good[size_t(t)];
    });
    // Whole opens of its own, reading every stream.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        IStorage* own = nullptr;
        if (FAILED(StgOpenStorage(name.c_str(), nullptr, kDocument, nullptr, 0, &own))) continue;
        bool all = true;
        for (int i = 0; i < kStreams; ++i) all = ReadsWhole(own, i, 20000) && all;
        own->Release();
        if (all) ++good[size_t(kStreams + t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t k = 0; k < good.size(); ++k) EXPECT_EQ(10, good[k]) << k;
  EXPECT_EQ(0u, shared->Release());
  std::filesystem::remove(path);
}

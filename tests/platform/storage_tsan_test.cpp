// One document read from several threads at once: every call into a file's
// elements runs under that file's lock.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "tests/support/compound_file_builder.h"

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

}  // namespace

TEST(StorageThreads, ElementsOfOneFileAreReadFromSeveralThreads) {
  vnf_test::CompoundFileBuilder builder;
  // Stream Si holds 5000 + 3000·i copies of its letter, so S0 has 5000 'a' and S3 has 14000 'd'.
  for (int i = 0; i < 4; ++i) builder.Stream("S" + std::to_string(i), std::string(5000 + i * 3000, char('a' + i)));
  std::vector<uint8_t> image = builder.Build();
  ILockBytes* bytes = nullptr;
  // TRUE lets the memory go with the lock bytes' last release.
  ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes));
  ULONG put = 0;
  ULARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, bytes->WriteAt(zero, image.data(), ULONG(image.size()), &put));
  IStorage* root = nullptr;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes, nullptr, kRead, nullptr, 0, &root));

  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so the counts need no lock.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::u16string name = u"S" + std::u16string(1, char16_t(u'0' + t));
      for (int round = 0; round < 50; ++round) {
        IStream* stream = nullptr;
        if (FAILED(root->OpenStream(name.c_str(), nullptr, kRead, 0, &stream))) continue;
        // 20000 exceeds the largest stream, 14000, so one read returns the whole stream.
        std::string data(20000, '\0');
        ULONG got = 0;
        stream->Read(&data[0], ULONG(data.size()), &got);
        stream->Release();
        IEnumSTATSTG* children = nullptr;
        if (SUCCEEDED(root->EnumElements(0, nullptr, 0, &children))) {
          STATSTG st{};
          ULONG fetched = 0;
          while (children->Next(1, &st, &fetched) == S_OK) CoTaskMemFree(st.pwcsName);
          children->Release();
        }
        // A round counts only when the length and the last letter match this thread's stream.
        if (got == 5000u + t * 3000u && data[got - 1] == char('a' + t)) ++good[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(50, good[t]);
  // A count of zero means no stream or enumerator opened by the threads still holds the root.
  EXPECT_EQ(0u, root->Release());
  // Zero here means the root let go of the bytes it was opened on.
  EXPECT_EQ(0u, bytes->Release());
}

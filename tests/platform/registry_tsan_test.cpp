// The registry from several threads of one process at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/registry_sandbox.h"

namespace {

// Four writers each create their own key below Software\Threads and set 40 values in it. Meanwhile
// one reader keeps enumerating the parent key's subkeys. Afterwards no call may have failed, and
// each writer's key must hold exactly 40 values.
TEST(RegistryThreads, WritersAndReadersShareTheRegistry) {
  RegistrySandbox sandbox;
  const int kWriters = 4;
  const int kValues = 40;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer reopens its key with RegCreateKeyExA for every value, so creating an existing
    // key interleaves with the other threads' writes. Failures are counted in an atomic and
    // checked once all threads have joined.
    threads.emplace_back([w, &failures] {
      std::string path = "Software\\Threads\\W" + std::to_string(w);
      for (int i = 0; i < kValues; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        DWORD value = DWORD(i);
        if (RegSetValueExA(key, ("v" + std::to_string(i)).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), sizeof(value)) != ERROR_SUCCESS)
          ++failures;
        RegCloseKey(key);
      }
    });
  }
  threads.emplace_back([&done] {
    while (!done) {
      HKEY key = nullptr;
      // A failed open, as happens before any writer has made Software\Threads, simply tries again.
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Threads", 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
      char name[32];
      for (DWORD i = 0;; ++i) {
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      }
      RegCloseKey(key);
    }
  });
  // The writers are joined first, so the reader runs through the whole write phase. The reader,
  // the last thread started, is joined only after done is set.
  for (int w = 0; w < kWriters; ++w) threads[size_t(w)].join();
  done = true;
  threads.back().join();
  EXPECT_EQ(0, failures.load());

  for (int w = 0; w < kWriters; ++w) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Threads\\W" + std::to_string(w)).c_str(),
                                           0, KEY_READ, &key));
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    // The names v0 to v39 are distinct, so the count reaches 40 only if no write was lost.
    EXPECT_EQ(DWORD(kValues), values) << w;
    RegCloseKey(key);
  }
}

}  // namespace

// Mappings of scratch files made, used and closed from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"

namespace fs = std::filesystem;

namespace {

constexpr SIZE_T kGranule = 65536;

class FileMappingThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vnf-mapping-threads-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  HANDLE CreateScratch(const std::string& name) const {
    return CreateFileA((folder_ / name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }

  fs::path folder_;
};

// As the allocators of several threads make and drop their sections: each
// view shows its own writes only, and nothing is left behind.
TEST_F(FileMappingThreads, SectionsOfSeveralThreadsKeepToThemselves) {
  constexpr int kThreads = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        SIZE_T size = (round % 3 + 1) * 12 * kGranule;
        HANDLE file = CreateScratch("s" + std::to_string(t) + "-" + std::to_string(round) + ".tmp");
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, DWORD(size), nullptr);
        char* view = static_cast<char*>(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size, nullptr));
        if (view == nullptr) {
          ++wrong;
        } else {
          char mark = char('a' + t);
          if (view[size - 1] != 0) ++wrong;
          std::memset(view, mark, size);
          std::this_thread::yield();
          if (view[0] != mark || view[size / 2] != mark || view[size - 1] != mark) ++wrong;
          UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
        CloseHandle(file);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A write through the handle and the creation of the mapping race: either
// the write lands first and the mapping is of the file, which shows it, or
// the mapping takes the file's content and the write fails. A write never
// succeeds into nothing.
TEST_F(FileMappingThreads, AWriteRacingTheMappingIsNeverLost) {
  for (int round = 0; round < 200; ++round) {
    HANDLE file = CreateScratch("race-" + std::to_string(round) + ".tmp");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BOOL wrote = FALSE;
    DWORD error = 0;
    std::thread writer([&] {
      DWORD written = 0;
      wrote = WriteFile(file, "w", 1, &written, nullptr);
      if (!wrote) error = GetLastError();
    });
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, DWORD(kGranule), nullptr);
    writer.join();
    ASSERT_NE(mapping, nullptr);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    if (wrote) {
      EXPECT_EQ(view[0], 'w') << round;
    } else {
      EXPECT_EQ(error, DWORD(ERROR_USER_MAPPED_FILE)) << round;
      EXPECT_EQ(view[0], 0) << round;
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
  }
}

}  // namespace

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/testing.h"

namespace fs = std::filesystem;

namespace {

constexpr SIZE_T kGranule = 65536;

class FileMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vnf-mapping-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }
  HANDLE CreateScratch(const std::string& path) const {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }

  fs::path folder_;
};

TEST_F(FileMappingTest, ScratchFileLosesItsNameAtOnceAndLivesWhileHandlesDo) {
  std::string path = PathOf("scratch.tmp");
  HANDLE file = CreateScratch(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fs::exists(path));
  // The name is free again for a new scratch file.
  HANDLE second = CreateScratch(path);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(second));

  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 3 * kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);
  char* view = static_cast<char*>(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, nullptr));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % kGranule, 0u);
  std::memset(view, 'v', 3 * kGranule);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view + kGranule, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, view);
  EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
  EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
  EXPECT_EQ(info.RegionSize, 2 * kGranule);

  // The view keeps the file alive after both handles are closed.
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(view[kGranule], 'v');
  EXPECT_EQ(view[3 * kGranule - 1], 'v');
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(UnmapViewOfFile(view));
}

TEST_F(FileMappingTest, ExclusiveCreationRefusesExistingFilesAndLinks) {
  std::string existing = PathOf("existing.tmp");
  std::ofstream(existing) << "keep";
  std::string target = PathOf("target.txt");
  std::ofstream(target) << "target";
  std::string link = PathOf("link.tmp");
  fs::create_symlink(target, link);
  std::string dangling = PathOf("dangling.tmp");
  fs::create_symlink(PathOf("nowhere.txt"), dangling);

  for (const std::string& path : {existing, link, dangling}) {
    EXPECT_EQ(CreateScratch(path), INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS)) << path;
  }
  // Nothing was truncated, followed or created on the way.
  EXPECT_EQ(fs::file_size(existing), 4u);
  EXPECT_EQ(fs::file_size(target), 6u);
  EXPECT_FALSE(fs::exists(PathOf("nowhere.txt")));
  // Even when opened rather than created, a scratch file never follows a link.
  EXPECT_EQ(CreateFileA(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_FLAG_DELETE_ON_CLOSE, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(FileMappingTest, BackslashesSeparateFolders) {
  fs::create_directories(folder_ / "sub");
  std::string path = folder_.string() + "\\sub\\file.tmp";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(folder_ / "sub" / "file.tmp"));
  CloseHandle(file);
}

// A process that is killed runs no exit handler: its scratch files must
// not outlive it.
TEST_F(FileMappingTest, ScratchFilesOfAKilledProcessLeaveNothing) {
  const std::string path = PathOf("killed.tmp");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE file = CreateScratch(path);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
    void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view != nullptr) static_cast<char*>(view)[0] = 1;
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(FileMappingTest, ViewAtATakenAddressFailsAndReplacesNothing) {
  HANDLE file = CreateScratch(PathOf("view.tmp"));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);

  char* taken = static_cast<char*>(VirtualAlloc(nullptr, 2 * kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(taken, nullptr);
  taken[kGranule] = 7;
  EXPECT_EQ(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, taken + kGranule), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(taken[kGranule], 7);

  // A free address is honoured exactly.
  ASSERT_TRUE(VirtualFree(taken, 0, MEM_RELEASE));
  void* view = MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, taken);
  EXPECT_EQ(view, taken);
  EXPECT_EQ(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, taken + 4096), nullptr);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST_F(FileMappingTest, MappingsFailOnDemand) {
  HANDLE file = CreateScratch(PathOf("fail.tmp"));
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, 1);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);
  SetPlatformFault(FAULT_MAP_VIEW, 1, 1);
  void* first = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  void* third = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  EXPECT_NE(third, nullptr);
  UnmapViewOfFile(first);
  UnmapViewOfFile(third);
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST_F(FileMappingTest, ReadOnlyFilesGiveNoWritableMapping) {
  std::string path = PathOf("plain.txt");
  std::ofstream(path) << "hello";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 5), "hello");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(CreateFileA(PathOf("missing.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace

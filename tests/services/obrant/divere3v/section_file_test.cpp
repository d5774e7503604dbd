/*
 * Tests how JMemAllocator backs its sections with files. FormatSectionFileName and
 * SectionFileFolder build each path from the MMFDirectory setting or the environment. Sections are
 * mapped files that lose their names as soon as they exist. A name already taken by a file or link
 * sends the section to the module heap. Failed views or mappings set conservative mode and retry
 * at smaller sizes, and large sections are placed top down on large-page boundaries. The fixture
 * gives each test its own folder, a captured debug trace, and guarded settings, environment and
 * injected platform faults.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/testing.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/kept_sections.h"
#include "services/obrant/divere3v/section_totals.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/platform_fault_guard.h"
#include "tests/support/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

// Writes a REG_SZ value, counting its terminating null in the length, under the current user's
// render key. The folder test below shows MMFDirectory there taking priority over the environment.
void SetRenderText(const char* name, const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vexmoor Group\\Varnel\\Render", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  RegCloseKey(key);
}

std::string Folder() {
  char folder[MAX_PATH];
  SectionFileFolder(folder, sizeof folder);
  return folder;
}

// Lower-case hex without a prefix, as in the file names: 500 becomes 1f4.
std::string Hex(DWORD value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// A name is folder + name + "-" + pid in hex + "-" + number in at least three digits + ".tmp", so
// 1000 takes four digits. A name that is itself a drive or UNC path is used without the folder.
TEST(SectionFileName, FollowsThePattern) {
  struct Case {
    const char* folder;
    const char* name;
    DWORD pid;
    ULONG number;
    const char* expected;
  } cases[] = {
      {"C:/Temp\\", "GRAPHIC", 500, 0, "C:/Temp\\GRAPHIC-1f4-000.tmp"},
      {"/var/tmp\\", "GCLB", 0x7a3c, 12, "/var/tmp\\GCLB-7a3c-012.tmp"},
      {"/tmp\\", "C:\\pool", 500, 1, "C:\\pool-1f4-001.tmp"},  // a path gets no folder
      {"/tmp\\", "\\\\server", 500, 1000, "\\\\server-1f4-1000.tmp"},
  };
  for (const Case& c : cases) {
    char name[MAX_PATH];
    FormatSectionFileName(name, c.folder, c.name, c.pid, c.number);
    EXPECT_STREQ(name, c.expected);
  }
  // With a 300-character folder, the result is cut to 259 characters so that it still fits
  // MAX_PATH with its null.
  std::string longFolder(300, 'f');
  char name[MAX_PATH];
  FormatSectionFileName(name, longFolder.c_str(), "X", 1, 0);
  EXPECT_EQ(std::strlen(name), 259u);
}

TEST(SectionFileFolder, ComesFromTheSettingOrTheEnvironment) {
  const vnf_test::AllocatorSettingsGuard settings;  // MMFDirectory
  vnf_test::ScopedEnvironment environment;
  // The folder comes from VEVUVAV_TEMP when it is set and not empty, otherwise from TEMP,
  // otherwise from TMPDIR. Any run of trailing slashes of either kind becomes a single backslash.
  environment.Unset("VEVUVAV_TEMP");
  environment.Unset("TEMP");
  environment.Set("TMPDIR", "/var/tmp/vnf");
  EXPECT_EQ(Folder(), "/var/tmp/vnf\\");  // never the root of the file system
  environment.Set("TEMP", "C:/Temp/");
  EXPECT_EQ(Folder(), "C:/Temp\\");
  environment.Set("VEVUVAV_TEMP", "");
  EXPECT_EQ(Folder(), "C:/Temp\\");
  environment.Set("VEVUVAV_TEMP", "/data/scratch\\\\//");
  EXPECT_EQ(Folder(), "/data/scratch\\");
  SetRenderText("MMFDirectory", "/mmf/");
  EXPECT_EQ(Folder(), "/mmf\\");
}

class SectionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests make sections new: none may come from memory that an
    // earlier test gave back.
    ReleaseKeptSections();
    // The folder is named after the process and emptied first, so that files left from an earlier
    // run count for nothing.
    folder_ = fs::temp_directory_path() / ("vnf-sections-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    environment_.Set("VEVUVAV_TEMP", folder_.string());
    // Every debug line is appended to trace_, where TraceCount finds it.
    SetDebugOutputSink([](const char* text, void* context) { *static_cast<std::string*>(context) += text; },
                       &trace_);
  }
  void TearDown() override {
    SetDebugOutputSink(nullptr, nullptr);
    fs::remove_all(folder_);
  }
  // Builds the name that the allocator would use in folder_ for a pool name and file number.
  fs::path FileOf(const char* name, int number) const {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%03d", number);
    return folder_ / (std::string(name) + "-" + Hex(GetCurrentProcessId()) + "-" + suffix + ".tmp");
  }
  int TraceCount(const char* what) const {
    int n = 0;
    // The search restarts one character past each match, so overlapping matches are counted as
    // well.
    for (size_t at = trace_.find(what); at != std::string::npos; at = trace_.find(what, at + 1)) ++n;
    return n;
  }

  fs::path folder_;
  // The conservative flag that a failed view sets, the section folder and
  // the injected faults.
  vnf_test::AllocatorSettingsGuard settings_;
  vnf_test::ScopedEnvironment environment_;
  vnf_test::PlatformFaultGuard faults_;
  std::string trace_;
};

TEST_F(SectionFileTest, SectionsAreMappedFilesInTheChosenFolder) {
  auto* a = new JMemAllocator(65536, "POOL");
  ASSERT_NE(a->Alloc(100), nullptr);
  const MemorySection* first = a->firstSection();
  EXPECT_NE(first->mapping, nullptr);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(sizeof info, VirtualQuery(first->base, &info, sizeof info));
  EXPECT_EQ(DWORD(MEM_MAPPED), info.Type);
  // The whole 65536-byte section is one mapped region.
  EXPECT_EQ(65536u, info.RegionSize);

  // 70000 bytes do not fit the first section, so a second section and a second file are made.
  ASSERT_NE(a->Alloc(70000), nullptr);
  EXPECT_EQ(a->fileCounter(), 2u);
  // The files lose their names as they are made: a killed process leaves
  // none behind.
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_EQ(a->Validate(), 0);
  a->Release();
  EXPECT_TRUE(fs::is_empty(folder_));
  // An empty trace shows that no step failed.
  EXPECT_TRUE(trace_.empty());
}

TEST_F(SectionFileTest, AnExistingFileOrLinkIsNeverTaken) {
  // The two names that the allocator tries first are taken in advance: number 0 by a plain file,
  // number 1 by a symbolic link.
  fs::path existing = FileOf("POOL", 0);
  std::ofstream(existing) << "keep";
  fs::path target = folder_ / "target.txt";
  std::ofstream(target) << "target";
  fs::create_symlink(target, FileOf("POOL", 1));

  auto* a = new JMemAllocator(65536, "POOL");
  ASSERT_NE(a->Alloc(100), nullptr);
  ASSERT_NE(a->Alloc(70000), nullptr);
  // Both sections fell back to the module heap at their full size.
  EXPECT_EQ(a->firstSection()->mapping, nullptr);
  EXPECT_EQ(a->firstSection()->size, 65536u);
  EXPECT_EQ(a->currentSection()->mapping, nullptr);
  EXPECT_EQ(TraceCount("CreateFile() failed!"), 2);
  // The trace names the source unit, not the folder the library was built in.
  EXPECT_EQ(TraceCount("SRC\\SERVICES\\OBRANT\\DIVERE3V("), 2) << trace_;
  EXPECT_EQ(TraceCount(".cpp"), 0) << trace_;
  EXPECT_FALSE(IsConservativeMode());
  a->Release();
  // The file still holds its 4 bytes "keep", the target its 6 bytes "target", and the link is
  // still a link.
  EXPECT_EQ(fs::file_size(existing), 4u);
  EXPECT_EQ(fs::file_size(target), 6u);
  EXPECT_TRUE(fs::is_symlink(FileOf("POOL", 1)));
}

TEST_F(SectionFileTest, AFailedViewSetsConservativeModeAndRetriesAtHalfTheSize) {
  ASSERT_FALSE(IsConservativeMode());
  // The injected fault makes a view mapping fail. Only one failure is traced, and the retry at
  // half the size, 524288, succeeds as a mapped section.
  SetPlatformFault(FAULT_MAP_VIEW, 0, 1);
  auto* a = new JMemAllocator(1048576, "CONS");
  ASSERT_NE(a->Alloc(100), nullptr);
  EXPECT_TRUE(IsConservativeMode());
  EXPECT_NE(a->firstSection()->mapping, nullptr);
  EXPECT_EQ(a->firstSection()->size, 524288u);
  EXPECT_EQ(a->totalBytes(), 524288u);
  EXPECT_EQ(TraceCount("MapViewOfFileEx() failed!"), 1);
  a->Release();
  EXPECT_TRUE(IsConservativeMode());  // never cleared
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(SectionFileTest, MappingFailingAtEverySizeEndsInAHeapSection) {
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, -1);
  auto* a = new JMemAllocator(65536, "CONS");
  ASSERT_NE(a->Alloc(1000), nullptr);
  EXPECT_TRUE(IsConservativeMode());
  // 65,536, 32,768 ... 2,048 and then need + 24 = 1,024 bytes: seven tries.
  EXPECT_EQ(TraceCount("CreateFileMapping() failed!"), 7);
  EXPECT_EQ(a->firstSection()->mapping, nullptr);
  // The last try is on the module heap at exactly the request plus its overhead: 1000 + 24 = 1024.
  EXPECT_EQ(a->firstSection()->size, 1024u);
  EXPECT_TRUE(fs::is_empty(folder_));
  a->Release();
}

TEST_F(SectionFileTest, LargeSectionsArePlacedTopDown) {
  // The placement checks below hold only when the settings ask for top-down allocation.
  ASSERT_TRUE(TheAllocatorSettings.allocateTopDown);
  auto* a = new JMemAllocator(4194304, "TOP");
  ASSERT_NE(a->Alloc(100), nullptr);
  const MemorySection* first = a->firstSection();
  ASSERT_NE(first->mapping, nullptr);
  UINT_PTR base = reinterpret_cast<UINT_PTR>(first->base);
  // Sections of large pages start on one, so that all of them can be served
  // in large pages.
  const UINT_PTR largePage = GetLargePageMinimum();
  ASSERT_GE(first->size, largePage);
  EXPECT_EQ(base % largePage, 0u) << std::hex << base;
  // TopDownHint is set and lies at or below the chosen base.
  EXPECT_NE(TopDownHint.load(), 0u);
  EXPECT_LE(TopDownHint.load(), base);
  // No free region above the section could have held it.
  MEMORY_BASIC_INFORMATION info;
  // Walks every region above the section until VirtualQuery answers 0 past the top of the address
  // space.
  for (UINT_PTR at = base + first->size; VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) != 0;
       at += info.RegionSize) {
    if (info.State != MEM_FREE) continue;
    // A free region could have held the section only if its first large-page boundary leaves at
    // least the section size before the region ends.
    UINT_PTR aligned = (at + largePage - 1) & ~(largePage - 1);
    EXPECT_TRUE(aligned >= at + info.RegionSize || at + info.RegionSize - aligned < first->size) << std::hex << at;
  }
  // The next search starts from the region of the last choice.
  ASSERT_NE(a->Alloc(4194304 - 100), nullptr);
  EXPECT_LT(reinterpret_cast<UINT_PTR>(a->currentSection()->base), base);
  a->Release();
}

}  // namespace

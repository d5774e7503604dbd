/*
 * Tests the platform layer's files and mappings on Linux: scratch files, made new, unshared and
 * deleted on close, lose their name at once and last while a handle or view does; exclusive
 * creation never follows links; views honour or refuse the addresses asked for. A memory-backed
 * mapping is checked next, from the caller's calls and from /proc: an empty, unshared scratch file
 * mapped read-write gets anonymous memory instead of file pages. Such a mapping has one whole view
 * at a time, keeps its content between views and leaves its file handle unusable. The /proc
 * helpers read the view's backing inode, kernel flags, resident size and the open file's status,
 * and ScratchMapping owns the file and mapping handles that these tests map through.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/testing.h"

namespace fs = std::filesystem;

namespace {

// The 64 KB boundary that every view's address is checked against.
constexpr SIZE_T kGranule = 65536;
// 2 << 20 is 2,097,152 bytes: the 2 MB boundary that memory-backed views sit on and
// GetLargePageMinimum is expected to report.
constexpr SIZE_T kHugePage = 2 << 20;

// Each test gets an empty folder of its own, cleared both before and after it runs.
class FileMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once apart, and remove_all clears whatever
    // an earlier run left behind.
    folder_ = fs::temp_directory_path() / ("vnf-mapping-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }
  // Share mode 0, CREATE_NEW and delete-on-close together make what these tests call a scratch
  // file; it fails when anything, even a link, is already at path.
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

  // The size, 3 * 65536 bytes, extends the empty file, because the mapping is made as large as
  // asked.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 3 * kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);
  char* view = static_cast<char*>(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, nullptr));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % kGranule, 0u);
  std::memset(view, 'v', 3 * kGranule);
  MEMORY_BASIC_INFORMATION info{};
  // The query starts one granule into the view, so it shows the view's base as AllocationBase
  // while the region counts from the queried address.
  ASSERT_EQ(VirtualQuery(view + kGranule, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, view);
  EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
  EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
  // Three granules of view less the one skipped before the queried address leave two.
  EXPECT_EQ(info.RegionSize, 2 * kGranule);

  // The view keeps the file alive after both handles are closed.
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  // Both the first and the last byte of the view are still readable with no handle open.
  EXPECT_EQ(view[kGranule], 'v');
  EXPECT_EQ(view[3 * kGranule - 1], 'v');
  EXPECT_TRUE(UnmapViewOfFile(view));
  // Once the view is gone, neither scratch file has left anything in the folder.
  EXPECT_TRUE(fs::is_empty(folder_));
  // The handle was already closed above, so closing it again fails and sets ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // The view was unmapped a line before, so this second unmap is refused.
  EXPECT_FALSE(UnmapViewOfFile(view));
}

// Three things already sit at a path: a plain file, a link to a file, and a link to nothing.
// CREATE_NEW refuses all three with ERROR_FILE_EXISTS.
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
  // Two backslashes in a path reach a file inside the sub folder, and the test expects no file
  // whose name holds them.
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
  // The child only makes calls and kills itself, with no gtest assertions, so its only outcome is
  // what it leaves in the folder.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE file = CreateScratch(path);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
    void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view != nullptr) static_cast<char*>(view)[0] = 1;
    // _exit is reached only if raise returns; it ends the child without running the exit handlers
    // it inherited.
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // Unless the child died of SIGKILL, an empty folder would not show that a killed process leaves
  // nothing behind.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(FileMappingTest, ViewAtATakenAddressFailsAndReplacesNothing) {
  HANDLE file = CreateScratch(PathOf("view.tmp"));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);

  // Two committed granules, with a marker byte in the second, are the range a view is then asked
  // to take.
  char* taken = static_cast<char*>(VirtualAlloc(nullptr, 2 * kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(taken, nullptr);
  taken[kGranule] = 7;
  EXPECT_EQ(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, taken + kGranule), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(taken[kGranule], 7);

  // A free address is honoured exactly.
  ASSERT_TRUE(VirtualFree(taken, 0, MEM_RELEASE));
  // Once the allocation is released, its own base is free and the view lands exactly there.
  void* view = MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, taken);
  EXPECT_EQ(view, taken);
  // taken + 4096 lies inside the view just made and off a 64 KB boundary, so this request fails.
  EXPECT_EQ(MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, taken + 4096), nullptr);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST_F(FileMappingTest, MappingsFailOnDemand) {
  HANDLE file = CreateScratch(PathOf("fail.tmp"));
  // Going by the expectations below, the two numbers are calls let through and then calls failed:
  // 0, 1 fails the very next creation, and 1, 1 lets one view through before failing the second.
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, 1);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);
  SetPlatformFault(FAULT_MAP_VIEW, 1, 1);
  void* first = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  // A scratch file's mapping has one view at a time.
  UnmapViewOfFile(first);
  // The fault covered one call only, so a view made after the first is unmapped succeeds again.
  void* third = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  EXPECT_NE(third, nullptr);
  UnmapViewOfFile(third);
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST_F(FileMappingTest, ReadOnlyFilesGiveNoWritableMapping) {
  std::string path = PathOf("plain.txt");
  std::ofstream(path) << "hello";
  // The handle has read access only, which rules out any writable mapping below.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Size 0 maps the file as large as it is now, the five bytes written above.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // A read-only mapping refuses a writable view even though a read view of it works.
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

// ---- Memory-backed mappings of scratch files ----

// The line of /proc/self/maps that holds address, or "" when nothing is
// mapped there.
std::string KernelMapLine(const void* address) {
  // Each line of maps starts with its range, start-end in hex; the address counts as inside when
  // start <= address < end.
  std::ifstream maps("/proc/self/maps");
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2 && at >= start && at < end) return line;
  }
  return "";
}

// The inode of the file that backs address; 0 for anonymous memory.
unsigned long long BackingInode(const void* address) {
  // An empty line from KernelMapLine leaves inode at ~0, so an address with nothing mapped never
  // reads as anonymous memory.
  std::istringstream fields(KernelMapLine(address));
  std::string range, perms, offset, device;
  unsigned long long inode = ~0ull;
  // The fields of a maps line are read in order: range, permissions, offset, device, inode.
  fields >> range >> perms >> offset >> device >> inode;
  return inode;
}

// The kernel's VmFlags of the region at address (smaps).
std::string KernelFlagsAt(const void* address) {
  // smaps gives a header line for each region, followed by field lines; inside follows the last
  // header seen, and a field line fails the header parse, so it never changes inside.
  std::ifstream smaps("/proc/self/smaps");
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') inside = at >= start && at < end;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

double ResidentBytes() {
  long pages = 0, resident = 0;
  // statm's second number is the resident page count, multiplied here by the page size; a double
  // keeps comparisons such as 0.9 * size exact enough.
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// The status of the open file that was created at path, found among the
// process's descriptors: a scratch file has lost its name.
bool StatOpenFile(const std::string& path, struct stat* st) {
  // Each descriptor link reads as the file's path, with " (deleted)" appended once the file has no
  // name; stat through the link reports on the open file.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && (target == path || target == path + " (deleted)")) return stat(entry.path().c_str(), st) == 0;
  }
  return false;
}

bool IsMapped(const void* address) {
  unsigned char state = 0;
  // mincore needs a page-aligned start, so the address is rounded down to 4096; the call fails on
  // a range with nothing mapped.
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095));
  return mincore(page, 4096, &state) == 0;
}

// A memory-backed mapping on a new scratch file, both closed at the end.
class ScratchMapping {
 public:
  // Any failure is only recorded with EXPECT, so the test carries on even when the file or the
  // mapping could not be made.
  ScratchMapping(const std::string& path, SIZE_T size) : size_(size) {
    file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE);
    // The size is split into its high and low 32 bits: 4 GB + 1 would give 1 and 1.
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, DWORD(uint64_t(size) >> 32), DWORD(size), nullptr);
    EXPECT_NE(mapping_, nullptr);
  }
  // CloseMapping may already have closed the mapping and set it to null; the mapping is always
  // closed before the file.
  ~ScratchMapping() {
    if (mapping_ != nullptr) CloseHandle(mapping_);
    CloseHandle(file_);
  }
  // Every view maps all size_ bytes from offset 0, and a null base leaves the choice of address to
  // the layer.
  char* Map(void* base = nullptr, DWORD access = FILE_MAP_ALL_ACCESS) const {
    return static_cast<char*>(MapViewOfFileEx(mapping_, access, 0, 0, size_, base));
  }
  void CloseMapping() {
    CloseHandle(mapping_);
    // Setting null keeps the destructor from closing the same handle twice.
    mapping_ = nullptr;
  }
  HANDLE file() const { return file_; }
  HANDLE mapping() const { return mapping_; }

 private:
  SIZE_T size_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
};

// Which files get memory: only the empty scratch file that this handle
// created, unshared, mapped read-write. The caller tells them apart by the
// handle's reads and by a second view; the kernel by what backs the view.
TEST_F(FileMappingTest, OnlyAnEmptyUnsharedScratchFileMappedReadWriteGetsMemory) {
  // The first two cases meet every condition; each case after them breaks one: shared, not created
  // new, not deleted on close, written to, or mapped read-only.
  struct Case {
    const char* what;
    DWORD creation;
    DWORD flags;
    DWORD share;
    DWORD written;  // bytes written through the handle before the mapping
    DWORD protect;
    bool inMemory;
  } cases[] = {
      {"scratch", CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, 0, 0, PAGE_READWRITE, true},
      {"temporary scratch", CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY, 0, 0, PAGE_READWRITE,
       true},
      {"shared scratch", CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, FILE_SHARE_READ, 0, PAGE_READWRITE, false},
      {"scratch not created new", CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, 0, 0, PAGE_READWRITE, false},
      {"kept file", CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, 0, 0, PAGE_READWRITE, false},
      {"scratch with content", CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, 0, 100, PAGE_READWRITE, false},
      {"scratch mapped read-only", CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, 0, DWORD(kGranule), PAGE_READONLY, false},
  };
  const std::string payload(kGranule, 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = PathOf("rule.tmp");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, c.creation, c.flags,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(file, payload.data(), c.written, &moved, nullptr));
    // A read-only mapping cannot extend its file: it maps what was written.
    DWORD size = c.protect == PAGE_READONLY ? 0 : DWORD(2 * kGranule);
    HANDLE mapping = CreateFileMappingA(file, nullptr, c.protect, 0, size, nullptr);
    ASSERT_NE(mapping, nullptr);
    DWORD access = c.protect == PAGE_READONLY ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS;
    char* view = static_cast<char*>(MapViewOfFile(mapping, access, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // Only the cases that wrote through the handle see the payload; in every other case the view
    // starts zeroed.
    EXPECT_EQ(view[0], c.written != 0 ? 'p' : 0);
    // Anonymous memory shows inode 0 in maps, while a file-backed view shows its file's inode.
    EXPECT_EQ(BackingInode(view) == 0, c.inMemory) << KernelMapLine(view);

    char byte = 0;
    // A file-backed handle's read succeeds even at the end of the file, as in the read-only case
    // where the position is the end of what was written, so only the result is checked.
    BOOL read = ReadFile(file, &byte, 1, &moved, nullptr);
    EXPECT_EQ(read, c.inMemory ? FALSE : TRUE);
    if (c.inMemory) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_USER_MAPPED_FILE));
    }

    // A file-backed second view shares the first view's pages, so a byte written through one shows
    // in the other; in the read-only case the payload is seen.
    char* second = static_cast<char*>(MapViewOfFile(mapping, access, 0, 0, 0));
    if (c.inMemory) {
      EXPECT_EQ(second, nullptr);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    } else {
      ASSERT_NE(second, nullptr);
      if (c.protect == PAGE_READWRITE) view[1] = 's';
      EXPECT_EQ(second[1], c.protect == PAGE_READWRITE ? 's' : 'p');
      UnmapViewOfFile(second);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    // The next case creates at the same path with CREATE_NEW, and a kept file would still hold the
    // name.
    fs::remove(path);
  }
}

TEST_F(FileMappingTest, MemoryBackedViewIsZeroedCommittedAndOnAHugePageBoundary) {
  // 4 * 2 MB + 3 * 64 KB is 8,585,216 bytes, so the view ends off a huge-page boundary.
  constexpr SIZE_T kSize = 4 * kHugePage + 3 * kGranule;
  ScratchMapping scratch(PathOf("zero.tmp"), kSize);
  char* view = scratch.Map();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % kHugePage, 0u);
  // The large page that callers place their own views on.
  EXPECT_EQ(GetLargePageMinimum(), kHugePage);
  // hg in VmFlags is the kernel's huge-page advice flag for the region.
  EXPECT_NE(KernelFlagsAt(view).find(" hg"), std::string::npos) << KernelFlagsAt(view);
  // Reading one byte per 4 KB page, plus the last byte, covers every page without reading all of
  // them.
  for (SIZE_T at = 0; at < kSize; at += 4096) ASSERT_EQ(view[at], 0) << at;
  EXPECT_EQ(view[kSize - 1], 0);

  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view + kHugePage, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, view);
  EXPECT_EQ(info.BaseAddress, view + kHugePage);
  // The query starts at the second huge page, so the region runs from there to the end: kSize - 2
  // MB.
  EXPECT_EQ(info.RegionSize, kSize - kHugePage);
  EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
  EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
  EXPECT_EQ(info.Protect, DWORD(PAGE_READWRITE));
  std::memset(view, 'w', kSize);
  // Nothing of it went to the file.
  struct stat st{};
  ASSERT_TRUE(StatOpenFile(PathOf("zero.tmp"), &st));
  EXPECT_EQ(st.st_size, 0);
  // A file size of 0 and no blocks show that the 8 MB written went to memory only.
  EXPECT_EQ(st.st_blocks, 0);
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// The top-down placement asks for 64 KB boundaries that are no 2 MB ones.
TEST_F(FileMappingTest, MemoryBackedViewTakesTheBaseAskedForAndNeverATakenOne) {
  constexpr SIZE_T kSize = 2 * kHugePage;
  // Reserving and releasing kSize + 2 MB finds a free range for the view; base is moved one
  // granule off any 2 MB boundary, and the range still holds kSize bytes from there.
  char* room = static_cast<char*>(VirtualAlloc(nullptr, kSize + kHugePage, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(VirtualFree(room, 0, MEM_RELEASE));
  char* base = reinterpret_cast<uintptr_t>(room) % kHugePage == 0 ? room + kGranule : room;

  ScratchMapping scratch(PathOf("base.tmp"), kSize);
  // Taken by a reservation of this layer, and by a mapping the layer does
  // not know of: neither is replaced.
  char* taken = static_cast<char*>(VirtualAlloc(base + kSize - kGranule, kGranule, MEM_RESERVE | MEM_COMMIT,
                                                PAGE_READWRITE));
  ASSERT_EQ(taken, base + kSize - kGranule);
  taken[0] = 7;
  EXPECT_EQ(scratch.Map(base), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  ASSERT_TRUE(VirtualFree(taken, 0, MEM_RELEASE));
  // MAP_FIXED_NOREPLACE fails rather than replace anything, so success means base was free; the
  // mapping covers the view's first page.
  void* foreign = mmap(base, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(foreign, base);
  static_cast<char*>(foreign)[0] = 9;
  EXPECT_EQ(scratch.Map(base), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(static_cast<char*>(foreign)[0], 9);
  munmap(foreign, 4096);

  // A failed placement leaves the mapping free for its one view.
  char* view = scratch.Map(base);
  ASSERT_EQ(view, base);
  view[kSize - 1] = 'e';
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, view);
  EXPECT_EQ(info.RegionSize, kSize);
  EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// Between views the content is kept while the mapping handle is open, where
// the view was, until a view takes it or the mapping closes.
TEST_F(FileMappingTest, MemoryBackedContentOutlivesItsViewWhileTheMappingIsOpen) {
  constexpr SIZE_T kSize = kHugePage + 5 * kGranule;
  ScratchMapping scratch(PathOf("keep.tmp"), kSize);
  char* view = scratch.Map();
  ASSERT_NE(view, nullptr);
  // The first byte of each 4 KB page holds its page number, so a view at any address can check
  // that every page came back in its place.
  for (SIZE_T at = 0; at < kSize; at += 4096) view[at] = char(at / 4096);
  ASSERT_TRUE(UnmapViewOfFile(view));
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
  // The range still answers the query but no longer as a view; the next unmap of it fails.
  EXPECT_NE(info.Type, DWORD(MEM_MAPPED));
  EXPECT_FALSE(UnmapViewOfFile(view));

  // Again where it was, at an address asked for, and read-only.
  char* room = static_cast<char*>(VirtualAlloc(nullptr, kSize + kGranule, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(VirtualFree(room, 0, MEM_RELEASE));
  struct Placement {
    char* base;
    DWORD access;
    char* expected;
  } placements[] = {
      {nullptr, FILE_MAP_ALL_ACCESS, view},
      {room + kGranule, FILE_MAP_WRITE, room + kGranule},
      {nullptr, FILE_MAP_READ, room + kGranule},
  };
  for (const Placement& p : placements) {
    view = scratch.Map(p.base, p.access);
    ASSERT_EQ(view, p.expected);
    for (SIZE_T at = 0; at < kSize; at += 4096) ASSERT_EQ(view[at], char(at / 4096)) << at;
    ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
    // FILE_MAP_WRITE and full access both give read-write pages; only FILE_MAP_READ gives
    // read-only ones.
    EXPECT_EQ(info.Protect, DWORD(p.access == FILE_MAP_READ ? PAGE_READONLY : PAGE_READWRITE));
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
  scratch.CloseMapping();
  ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
  // The loop leaves view at the last placement; closing the mapping frees that range.
  EXPECT_EQ(info.State, DWORD(MEM_FREE));
}

TEST_F(FileMappingTest, MemoryBackedMappingHasOneWholeViewAtATime) {
  ScratchMapping scratch(PathOf("one.tmp"), 4 * kGranule);
  struct Request {
    const char* what;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
    // True for a request that is refused only because a view already exists.
    bool whileViewedOnly;  // refused only while the one view exists
  } requests[] = {
      {"second view", FILE_MAP_ALL_ACCESS, 0, 0, true},
      {"second view by its size, read-only", FILE_MAP_READ, 0, 4 * kGranule, true},
      {"part", FILE_MAP_ALL_ACCESS, 0, kGranule, false},
      {"from an offset", FILE_MAP_ALL_ACCESS, DWORD(kGranule), 0, false},
      {"copy", FILE_MAP_COPY, 0, 0, false},
  };
  char* view = scratch.Map();
  ASSERT_NE(view, nullptr);
  view[0] = 'o';
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(MapViewOfFile(scratch.mapping(), r.access, 0, r.offset, r.bytes), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  }
  EXPECT_EQ(view[0], 'o');
  ASSERT_TRUE(UnmapViewOfFile(view));
  // With no view left, a whole view would be granted, so only the part, offset and copy requests
  // are tried again, and they are still refused.
  for (const Request& r : requests) {
    if (r.whileViewedOnly) continue;
    SCOPED_TRACE(r.what);
    EXPECT_EQ(MapViewOfFile(scratch.mapping(), r.access, 0, r.offset, r.bytes), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  }
  // A second mapping of the file would have nothing to show.
  EXPECT_EQ(CreateFileMappingA(scratch.file(), nullptr, PAGE_READWRITE, 0, DWORD(kGranule), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_USER_MAPPED_FILE));
  EXPECT_EQ(CreateFileMappingA(scratch.file(), nullptr, PAGE_READONLY, 0, DWORD(kGranule), nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_USER_MAPPED_FILE));
  view = scratch.Map(nullptr, FILE_MAP_READ);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 'o');
  EXPECT_TRUE(UnmapViewOfFile(view));
}

// The file's content went to the mapping: its handle reads and writes
// nothing, neither while the mapping lives nor after it is gone.
TEST_F(FileMappingTest, MemoryBackedFileRefusesReadsAndWritesThroughItsHandle) {
  ScratchMapping scratch(PathOf("handle.tmp"), kGranule);
  char* view = scratch.Map();
  ASSERT_NE(view, nullptr);
  std::memset(view, 'v', kGranule);
  auto expectRefused = [&scratch] {
    char buffer[16] = {};
    // Starting at 99 shows that the call sets the count to 0 rather than leaving it unchanged.
    DWORD moved = 99;
    EXPECT_FALSE(ReadFile(scratch.file(), buffer, sizeof buffer, &moved, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_USER_MAPPED_FILE));
    EXPECT_EQ(moved, 0u);
    moved = 99;
    EXPECT_FALSE(WriteFile(scratch.file(), "abc", 3, &moved, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_USER_MAPPED_FILE));
    EXPECT_EQ(moved, 0u);
  };
  expectRefused();
  EXPECT_EQ(view[kGranule - 1], 'v');
  ASSERT_TRUE(UnmapViewOfFile(view));
  scratch.CloseMapping();
  // Closing the mapping does not give the handle its file back.
  expectRefused();
  // The error reads as the system's.
  char text[256] = {};
  ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_USER_MAPPED_FILE, 0, text, sizeof text, nullptr),
            0u);
  EXPECT_NE(std::string(text).find("user-mapped section"), std::string::npos) << text;
}

TEST_F(FileMappingTest, MemoryGoesBackToTheSystemWithTheLastOfViewAndMapping) {
  // 16 huge pages are 32 MB, large enough for the 90% margins to rise above the process's other
  // memory use.
  constexpr SIZE_T kSize = 16 * kHugePage;
  for (bool viewLast : {true, false}) {
    SCOPED_TRACE(viewLast ? "view unmapped last" : "mapping closed last");
    ScratchMapping scratch(PathOf("give.tmp"), kSize);
    char* view = scratch.Map();
    ASSERT_NE(view, nullptr);
    double before = ResidentBytes();
    std::memset(view, 'r', kSize);
    EXPECT_GT(ResidentBytes() - before, 0.9 * kSize);
    double full = ResidentBytes();
    // In the first order the mapping is closed while the view still holds the memory, and the
    // unmap is the last step.
    if (viewLast) scratch.CloseMapping();
    ASSERT_TRUE(UnmapViewOfFile(view));
    if (!viewLast) {
      // The mapping still holds the content after the unmap, so resident memory must not have
      // fallen by more than 10%.
      EXPECT_GT(ResidentBytes(), full - 0.1 * kSize);  // kept for a next view
      scratch.CloseMapping();
    }
    EXPECT_FALSE(IsMapped(view));
    // After the last of the two, the pages leave the process and the view's range is no longer
    // mapped.
    EXPECT_LT(ResidentBytes(), full - 0.9 * kSize);
  }
}

// Memory the system would not commit fails the mapping's creation, and leaves
// the file as it was.
TEST_F(FileMappingTest, MemoryBackedMappingThatCannotBeCommittedFailsAtCreation) {
  int overcommit = -1;
  // The value stays -1 if the file cannot be read, and then the 64 TB case is checked; 1 means the
  // kernel grants any commit, which would let that request succeed.
  std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
  HANDLE file = CreateScratch(PathOf("huge.tmp"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Beyond any address space, and (unless the system commits whatever is
  // asked) beyond its memory and swap.
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0xFFFFFFFF, 0xFFFF0000, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  if (overcommit != 1) {
    // A high half of 0x4000 gives 0x4000 * 2^32 = 2^46 bytes, which is 64 TB.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0x4000, 0, nullptr), nullptr);  // 64 TB
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  }
  DWORD moved = 0;
  // The handle still writes after both refusals, so the file did not become memory-backed.
  EXPECT_TRUE(WriteFile(file, "still a file", 12, &moved, nullptr));
  EXPECT_EQ(moved, 12u);
  CloseHandle(file);
}

// A mapping that extends a file on disk takes the file's blocks at once, so
// that a full disk fails it here rather than a later write to its view.
TEST_F(FileMappingTest, ExtendingMappingAllocatesTheFilesBlocks) {
  constexpr SIZE_T kSize = 3 * kHugePage;
  struct Case {
    const char* what;
    DWORD share;
    DWORD flags;
  } cases[] = {
      {"kept file", 0, 0},
      {"shared scratch file", FILE_SHARE_READ, FILE_FLAG_DELETE_ON_CLOSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = PathOf("extend.tmp");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, CREATE_NEW, c.flags,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, DWORD(kSize), nullptr);
    ASSERT_NE(mapping, nullptr);
    struct stat st{};
    ASSERT_TRUE(StatOpenFile(path, &st));
    EXPECT_EQ(uint64_t(st.st_size), kSize);
    // st_blocks counts 512-byte units, so the 6 MB extension has all of its blocks allocated
    // already.
    EXPECT_GE(uint64_t(st.st_blocks) * 512, kSize);
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(BackingInode(view), 0u);
    view[kSize - 1] = 'x';
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    fs::remove(path);
  }
}

}  // namespace

#include "services/obrant/divere3v/jaddress_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/registry.h"
#include "services/obrant/jregistry_settings.h"
#include "tests/support/registry_key_guard.h"
#include "tests/support/scoped_environment.h"

namespace {

DWORD StateAt(const void* p) {
  MEMORY_BASIC_INFORMATION info;
  return VirtualQuery(p, &info, sizeof info) != 0 ? info.State : 0;
}

// The search state is process-wide and never reset: the search runs in a
// child process of its own.
void SearchUpward() {
  ReserveSearchState start = JGetReserveSearchState();
  uintptr_t previous = 0;
  bool ok = true;
  void* first = nullptr;
  for (int i = 0; i < 4 && ok; ++i) {
    void* p = JReserveAddressSpace(nullptr, 100000);
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    ok = p != nullptr && a % 65536 == 0 && a > previous && StateAt(p) == DWORD(MEM_RESERVE);
    if (i == 0) first = p;
    previous = a;
  }
  ReserveSearchState state = JGetReserveSearchState();
  ok = ok && state.searches == start.searches + 4 && state.firstFound == reinterpret_cast<uintptr_t>(first);
  ok = ok && state.hint == previous + 131072;
  // Releasing below the hint sends the next search back to the first find.
  ok = ok && JReleaseMemory(first, 100000) == TRUE && JGetReserveSearchState().hint == state.firstFound;
  ok = ok && JReserveAddressSpace(nullptr, 100000) == first;
  std::exit(ok ? 0 : 1);
}

TEST(JReserveAddressSpace, PlacementSearchMovesUpwardOnGranules) {
  EXPECT_EXIT(SearchUpward(), ::testing::ExitedWithCode(0), "");
}

TEST(JReserveAddressSpace, AtAnAddressOnlyWhereTheSpaceIsFree) {
  void* p = JReserveAddressSpace(nullptr, 131072);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(JReserveAddressSpace(p, 65536), nullptr);
  char* above = static_cast<char*>(p) + 131072;
  if (StateAt(above) == DWORD(MEM_FREE)) {
    EXPECT_EQ(JReserveAddressSpace(above, 65536), above);
    // Commit and release run region by region across both reservations.
    EXPECT_EQ(JCommitMemory(static_cast<char*>(p) + 100000, 90000), static_cast<char*>(p) + 100000);
    EXPECT_EQ(StateAt(static_cast<char*>(p) + 98304), DWORD(MEM_COMMIT));
    EXPECT_EQ(StateAt(above + 4096), DWORD(MEM_COMMIT));
    static_cast<char*>(p)[189999] = 1;
    EXPECT_EQ(StateAt(static_cast<char*>(p) + 4096), DWORD(MEM_RESERVE));
    EXPECT_EQ(JReleaseMemory(p, 131072 + 65536), TRUE);
    EXPECT_EQ(StateAt(above), DWORD(MEM_FREE));
  } else {
    EXPECT_EQ(JReleaseMemory(p, 131072), TRUE);
  }
  EXPECT_EQ(StateAt(p), DWORD(MEM_FREE));
  EXPECT_EQ(JCommitMemory(p, 4096), nullptr);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A search that finds no room writes one line to the trace when
// OPTIMIZE_MEMORY_DEBUG is set, then leaves the choice to the system.
void FailSearchWithTrace(const std::string& folder) {
  setenv("TMPDIR", folder.c_str(), 1);
  HKEY key;
  DWORD one = 1;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, JGetDebugKey(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    std::exit(2);
  RegSetValueExA(key, "OPTIMIZE_MEMORY_DEBUG", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  ReadVirtualMemorySettings();
  void* p = JReserveAddressSpace(nullptr, SIZE_T(1) << 47);  // more than the user address space
  std::exit(p == nullptr && JGetReserveSearchState().hint == 0 ? 0 : 1);
}

TEST(JReserveAddressSpace, FailedSearchIsTracedInTheTemporaryFolder) {
  // A death test's child may run the test again from its start: it finds
  // the folder through the environment.
  // The children share the process's registry file: the debug setting they
  // store goes again with the test, and so does the folder's variable.
  const vnf_test::RegistryKeyGuard debugKey(HKEY_CURRENT_USER, JGetDebugKey());
  vnf_test::ScopedEnvironment environment;
  const char* shared = std::getenv("VNF_TEST_JMEM_FOLDER");
  char pattern[] = "/tmp/vnf-jmem-XXXXXX";
  if (shared == nullptr) {
    ASSERT_NE(mkdtemp(pattern), nullptr);
    environment.Set("VNF_TEST_JMEM_FOLDER", pattern);
    shared = pattern;
  }
  std::string folder = shared, log = folder + "/jmem.log", target = folder + "/target";
  EXPECT_EXIT(FailSearchWithTrace(folder), ::testing::ExitedWithCode(0), "");
  std::string line = ReadFile(log);
  // Sizes, counters and addresses at full width; the values depend on the
  // searches made before in the process.
  EXPECT_TRUE(std::regex_match(line, std::regex("VirtualAlloc\\(140737488355328\\), total=[1-9][0-9]*, max=[0-9]+, "
                                                "count=[1-9][0-9]*, first=0x[0-9a-f]{16}, last=0x[0-9a-f]{16}, "
                                                "base=0x[0-9a-f]{16}\n")))
      << line;
  // A link in place of the trace is not followed.
  std::remove(log.c_str());
  { std::ofstream(target) << "kept"; }
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  EXPECT_EXIT(FailSearchWithTrace(folder), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(target), "kept");
  std::remove(log.c_str());
  std::remove(target.c_str());
  rmdir(folder.c_str());
}

}  // namespace

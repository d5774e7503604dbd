/*
 * Checks the system queries against Win32 rules. Machine facts are reported as an x64 process
 * would see them, with the processor count taken from the host. The version word is packed, and
 * environment lookups follow Win32 sizing and last-error rules.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/system.h"

TEST(GetSystemInfo, ReportsTheMachineAndX64UserSpace) {
  SYSTEM_INFO info;
  // Filled with 0xAB first, so a field the call leaves unwritten shows the pattern rather than
  // zero.
  std::memset(&info, 0xAB, sizeof info);
  GetSystemInfo(&info);
  const DWORD processors = DWORD(sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(processors, info.dwNumberOfProcessors);
  // One bit per online processor: 8 processors give 0xFF. At 64 or more every bit is set, since
  // shifting a 64-bit one by 64 is undefined.
  EXPECT_EQ(processors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1, info.dwActiveProcessorMask);
  EXPECT_EQ(PROCESSOR_ARCHITECTURE_AMD64, info.wProcessorArchitecture);
  EXPECT_EQ(4096u, info.dwPageSize);
  EXPECT_EQ(65536u, info.dwAllocationGranularity);
  EXPECT_EQ(reinterpret_cast<void*>(0x10000), info.lpMinimumApplicationAddress);
  EXPECT_EQ(reinterpret_cast<void*>(0x7FFFFFFFEFFF), info.lpMaximumApplicationAddress);
  // A heap address lies inside the range.
  void* heap = std::malloc(16);
  EXPECT_LT(info.lpMinimumApplicationAddress, heap);
  EXPECT_GT(info.lpMaximumApplicationAddress, heap);
  std::free(heap);
}

TEST(GetVersion, ReportsTheNtFamily) {
  const DWORD version = GetVersion();
  // Bit 31 clear marks the NT family; the low byte is the major version and the next byte the
  // minor.
  EXPECT_EQ(0u, version & 0x80000000u);
  EXPECT_EQ(5, LOBYTE(LOWORD(version)));
  EXPECT_EQ(1, HIBYTE(LOWORD(version)));
  EXPECT_EQ(0x0A280105u, version);
}

TEST(GetEnvironmentVariable, FollowsWin32Sizes) {
  setenv("VNF_TEST_VALUE", "abcdef", 1);
  setenv("VNF_TEST_EMPTY", "", 1);
  unsetenv("VNF_TEST_MISSING");
  const struct {
    const char* name;
    DWORD size;
    DWORD result;
    const char* buffer;  // the buffer afterwards
    DWORD error;         // checked when result is 0
  } cases[] = {
      {"VNF_TEST_VALUE", 64, 6, "abcdef", 0},
      {"VNF_TEST_VALUE", 7, 6, "abcdef", 0},
      // Too small: the size needed with the terminator, the buffer untouched.
      {"VNF_TEST_VALUE", 6, 7, "untouched", 0},
      {"VNF_TEST_VALUE", 0, 7, "untouched", 0},
      {"vnf_test_value", 64, 6, "abcdef", 0},
      {"VNF_TEST_MISSING", 64, 0, "untouched", ERROR_ENVVAR_NOT_FOUND},
      {"VNF_TEST_VALUE=", 64, 0, "untouched", ERROR_ENVVAR_NOT_FOUND},
      {"", 64, 0, "untouched", ERROR_ENVVAR_NOT_FOUND},
      {"VNF_TEST_EMPTY", 64, 0, "", ERROR_SUCCESS},
  };
  // Size 7 fits six characters plus the terminator and returns 6. Size 6 returns the 7 needed and
  // leaves the buffer alone. Names match regardless of case, and a name holding '=' is not found.
  for (const auto& c : cases) {
    char buffer[64] = "untouched";
    // A stray code is set first, so a result of 0 shows the call set the error itself, including
    // ERROR_SUCCESS for an empty value.
    SetLastError(0xDEAD);
    EXPECT_EQ(c.result, GetEnvironmentVariableA(c.name, buffer, c.size)) << c.name << " " << c.size;
    EXPECT_STREQ(c.buffer, buffer) << c.name << " " << c.size;
    if (c.result == 0) {
      EXPECT_EQ(c.error, GetLastError()) << c.name;
    }
  }
  // A null buffer with size 0 is the size query: it returns the 7 needed.
  EXPECT_EQ(7u, GetEnvironmentVariableA("VNF_TEST_VALUE", nullptr, 0));
}

/*
 * Checks that GetModuleHandleA finds only modules already in the process, matching names without
 * case. It should give the program for a null name or the program's own file name, and one ntdll
 * handle for any spelling or path of ntdll. It should find the platform library by its
 * shared-object or DLL-style name, and give null with ERROR_MOD_NOT_FOUND for anything else.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/debug.h"
#include "platform/module.h"

namespace {

// Returns the load base that dladdr reports for the object holding address; the zeroed info gives
// null if no object holds it.
HMODULE BaseOf(const void* address) {
  Dl_info info{};
  EXPECT_NE(0, dladdr(address, &info));
  return static_cast<HMODULE>(info.dli_fbase);
}

int ProgramSymbol = 0;

}  // namespace

TEST(GetModuleHandle, NullGivesTheProgram) {
  EXPECT_EQ(BaseOf(&ProgramSymbol), GetModuleHandleA(nullptr));
  EXPECT_EQ(BaseOf(&ProgramSymbol), GetModuleHandleA("platform_tests.exe"));
}

TEST(GetModuleHandle, NtdllIsAPseudoModuleInAnyCase) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  ASSERT_NE(nullptr, ntdll);
  for (const char* name : {"NTDLL.DLL", "ntdll", "NtDll.Dll", "C:\\Windows\\System32\\ntdll.dll"})
    EXPECT_EQ(ntdll, GetModuleHandleA(name)) << name;
  EXPECT_NE(GetModuleHandleA(nullptr), ntdll);
}

TEST(GetModuleHandle, FindsLoadedObjectsByFileNameWithoutCase) {
  const HMODULE platform = BaseOf(reinterpret_cast<const void*>(&GetModuleHandleA));
  for (const char* name :
       {"libvnplatform.so", "LIBVNPLATFORM.SO", "libvnplatform.so.0", "vnplatform.dll", "VNPlatform.DLL", "vnplatform"})
    EXPECT_EQ(platform, GetModuleHandleA(name)) << name;
}

TEST(GetModuleHandle, NeverLoads) {
  // libresolv ships with the C library but nothing here links it.
  for (const char* name : {"nosuchmodule.dll", "OBRANT.dll", "ntdll.", "libresolv.so.2", "resolv.dll"}) {
    SetLastError(0);
    EXPECT_EQ(nullptr, GetModuleHandleA(name)) << name;
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError()) << name;
  }
  // RTLD_NOLOAD only finds an object that is already loaded, so null shows that the lookups above
  // did not load libresolv.
  EXPECT_EQ(nullptr, dlopen("libresolv.so.2", RTLD_NOLOAD | RTLD_LAZY));
}

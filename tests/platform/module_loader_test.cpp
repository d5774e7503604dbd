/*
 * Tests the module calls over the dynamic linker with a test COM server: the name forms
 * LoadLibrary accepts, load counts down to the real unload, error codes when nothing loads,
 * exports limited to a module's own, file names cut to the buffer and modules found by address.
 * Tests that need the server unloaded go on only where RunInProcessOfItsOwn answers true.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debug.h"
#include "platform/module.h"
#include "tests/support/test_server/test_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_process.h"

namespace {

const std::string kServerPath = VNF_TEST_SERVER_PATH;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Keeps the trailing slash; a path without one gives the empty string, as npos + 1 wraps to 0.
std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string Backslashes(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// Trusts the returned length, which for a path that fits leaves out the terminator.
std::string FileName(HMODULE module) {
  char path[4096];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, length);
}


}  // namespace

TEST(LoadLibrary, FindsTheFileWhateverTheCaseAndSeparators) {
  const HMODULE module = LoadLibraryA(kServerPath.c_str());
  ASSERT_NE(nullptr, module);
  // The file name reported is the path given to the first load.
  EXPECT_EQ(kServerPath, FileName(module));

  const std::string folder = Folder(kServerPath);
  const std::string names[] = {
      Upper(kServerPath),
      Backslashes(Upper(kServerPath)),
      folder + "VNF_TEST_SERVER.DLL",  // "X.dll" finds libX.so
      folder + "vnf_test_server",      // ".dll" is added
      folder + "../test_server/./libvnf_test_server.so",
  };
  // Every successful LoadLibrary counts a load, so each is freed at once and only the first load
  // remains.
  for (const std::string& name : names) {
    EXPECT_EQ(module, LoadLibraryA(name.c_str())) << name;
    EXPECT_TRUE(FreeLibrary(module)) << name;
  }

  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  // The relative ".\\" name resolves against the current directory, so the test moves into the
  // server's folder and goes back right after.
  ASSERT_EQ(0, chdir(folder.c_str()));
  EXPECT_EQ(module, LoadLibraryExA(".\\LIBVNF_TEST_SERVER.SO", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  EXPECT_TRUE(FreeLibrary(module));
  ASSERT_EQ(0, chdir(here));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibrary, CountsLoadsUntilTheLastFree) {
  // The last FreeLibrary unloads the server only where nothing else holds
  // it, and CoGetClassObject keeps every server it loads for the process.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  const HMODULE first = LoadLibraryA(kServerPath.c_str());
  ASSERT_NE(nullptr, first);
  // Two loads of one file under different case give one handle and a count of two.
  EXPECT_EQ(first, LoadLibraryA(Upper(kServerPath).c_str()));
  // Found by the name it was loaded by, and by its own file name.
  EXPECT_EQ(first, GetModuleHandleA("VNF_TEST_SERVER.DLL"));
  EXPECT_EQ(first, GetModuleHandleA("libvnf_test_server.so"));

  EXPECT_TRUE(FreeLibrary(first));
  // After one of two frees the module stays resident and its exports still resolve.
  EXPECT_EQ(first, GetModuleHandleA("libvnf_test_server.so"));
  EXPECT_NE(nullptr, GetProcAddress(first, "DllGetClassObject"));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(nullptr, GetModuleHandleA("libvnf_test_server.so"));
  // RTLD_NOLOAD asks the linker without loading, which shows the last free really unloaded the
  // file.
  EXPECT_EQ(nullptr, dlopen(kServerPath.c_str(), RTLD_NOLOAD | RTLD_LAZY));

  // A handle already unloaded is refused with ERROR_MOD_NOT_FOUND; clearing the error first shows
  // that this call set it.
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(LoadLibrary, ModuleIsFoundByEveryNameItWasLoadedBy) {
  // The aliases go with the last FreeLibrary, where nothing else holds the
  // server (CoGetClassObject keeps every server it loads for the process).
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  vnf_test::ScratchFolder temp("vnf-module");
  const std::string alias = temp.path() + "/alias.dll";
  ASSERT_EQ(0, symlink(kServerPath.c_str(), alias.c_str()));
  const HMODULE module = LoadLibraryA(kServerPath.c_str());
  ASSERT_NE(nullptr, module);
  // The linker knows the file already and keeps the name it first had.
  EXPECT_EQ(module, LoadLibraryA(Upper(alias).c_str()));
  EXPECT_EQ(module, GetModuleHandleA("ALIAS.DLL"));
  // "alias" without an extension gets ".dll" added and matches the name the module was loaded by.
  EXPECT_EQ(module, GetModuleHandleA("alias"));
  EXPECT_EQ(kServerPath, FileName(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(nullptr, GetModuleHandleA("alias.dll"));
}

TEST(LoadLibrary, ReportsWhyNothingWasLoaded) {
  vnf_test::ScratchFolder temp("vnf-module");
  // The text file opens with the DOS executable mark and is reported as a bad format; the ELF stub
  // with a truncated body is reported as not found.
  const std::string text = temp.Write("notalibrary.dll", "MZ this is no shared object");
  const std::string elfStub = temp.Write("broken.so", std::string("\177ELF", 4) + "truncated");
  struct Case {
    std::string name;
    DWORD error;
  } cases[] = {
      {"", ERROR_INVALID_PARAMETER},
      {temp.path() + "/missing.dll", ERROR_MOD_NOT_FOUND},
      {temp.path() + "/nofolder/x.dll", ERROR_MOD_NOT_FOUND},
      {temp.path(), ERROR_MOD_NOT_FOUND},  // a folder is no module
      {"vnf-no-such-module.dll", ERROR_MOD_NOT_FOUND},
      {Upper(text), ERROR_BAD_EXE_FORMAT},
      {elfStub, ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA(c.name.c_str())) << c.name;
    EXPECT_EQ(c.error, GetLastError()) << c.name;
  }
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryA(nullptr));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryExA(kServerPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(GetProcAddress, FindsOnlyTheModulesOwnExports) {
  const HMODULE server = LoadLibraryA(kServerPath.c_str());
  ASSERT_NE(nullptr, server);
  Dl_info info{};
  const FARPROC get = GetProcAddress(server, "DllGetClassObject");
  ASSERT_NE(nullptr, get);
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(get), &info));
  // The handle is the base address the linker mapped the server at, as dladdr reports.
  EXPECT_EQ(static_cast<void*>(server), info.dli_fbase);

  // The server links the C library, whose exports dlsym would find.
  for (const char* name : {"getpid", "no_such_export"}) {
    SetLastError(0);
    EXPECT_EQ(nullptr, GetProcAddress(server, name)) << name;
    EXPECT_EQ(DWORD(ERROR_PROC_NOT_FOUND), GetLastError()) << name;
  }
  // A pointer value below 65536 is an ordinal in Win32 terms; ordinal 1 finds nothing.
  EXPECT_EQ(nullptr, GetProcAddress(server, reinterpret_cast<const char*>(uintptr_t(1))));
  EXPECT_TRUE(FreeLibrary(server));

  // A module the program was linked with.
  const HMODULE libc = GetModuleHandleA("libc.so.6");
  // A module the program was linked with answers for its own exports, and its handle is again its
  // base.
  const FARPROC getPid = GetProcAddress(libc, "getpid");
  ASSERT_NE(nullptr, getPid);
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(getPid), &info));
  EXPECT_EQ(static_cast<void*>(libc), info.dli_fbase);
  SetLastError(0);
  // A null module fails with ERROR_MOD_NOT_FOUND even for a name libc exports.
  EXPECT_EQ(nullptr, GetProcAddress(nullptr, "getpid"));
  EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(GetModuleFileName, GivesThePathAndCutsItToTheBuffer) {
  char program[4096];
  // readlink does not terminate the text, so its length builds the expected string.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(program, size_t(length)), FileName(nullptr));
  EXPECT_EQ(std::string(program, size_t(length)), FileName(GetModuleHandleA(nullptr)));

  const HMODULE server = LoadLibraryA(Upper(kServerPath).c_str());
  ASSERT_NE(nullptr, server);
  char small[8] = "???????";
  SetLastError(0);
  // A buffer of 5 receives four characters and a terminator; the return is the buffer size, and
  // the byte after it stays untouched.
  EXPECT_EQ(5u, GetModuleFileNameA(server, small, 5));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(kServerPath.substr(0, 4), std::string(small));
  EXPECT_EQ('?', small[5]);
  EXPECT_TRUE(FreeLibrary(server));

  SetLastError(0);
  // An address that is no module's base gives 0 and ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(uintptr_t(0x1000)), small, sizeof small));
  EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(GetModuleHandleEx, FindsTheModuleOfAnAddress) {
  const DWORD lookup = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE module = nullptr;
  static int programData = 0;
  // A static variable lies in the program image, so its address leads to the program's own handle.
  EXPECT_TRUE(GetModuleHandleExA(lookup, reinterpret_cast<const char*>(&programData), &module));
  EXPECT_EQ(GetModuleHandleA(nullptr), module);
  // The address of LoadLibraryA leads to the library that implements it, found by name as
  // vnplatform.dll.
  EXPECT_TRUE(GetModuleHandleExA(lookup, reinterpret_cast<const char*>(&LoadLibraryA), &module));
  EXPECT_EQ(GetModuleHandleA("vnplatform.dll"), module);
  EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "vnplatform.dll", &module));
  EXPECT_EQ(GetModuleHandleA("vnplatform.dll"), module);

  SetLastError(0);
  EXPECT_FALSE(GetModuleHandleExA(lookup, nullptr, &module));
  EXPECT_EQ(nullptr, module);
  EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
  // A lookup that would count a load is not supported.
  SetLastError(0);
  EXPECT_FALSE(
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const char*>(&programData), &module));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

/*
 * Tests the class cache: JCreateInstance and JGetClassObject look up a class's in-process server
 * under a machine version key, keep one upper-cased module entry per server path, and, when asked
 * to cache, keep the class factory too. JReleaseClassCache(FALSE) drops class entries and
 * factories but keeps the servers of lookups, and JReleaseClassCache(TRUE) unloads them. Helpers
 * register servers under kMachinePrefix, read counters that the test server exports, and read the
 * log the registration library writes under HKEY_CURRENT_USER. Tests that count module loads or
 * the once-per-process registration return early unless RunInProcessOfItsOwn returns true.
 */
#include "services/obrant/jclass_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "services/obrant/jregistry_settings.h"
#include "tests/support/class_cache_guard.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_process.h"
#include "tests/support/test_server/test_server.h"

namespace {

const std::string kServerPath = VNF_TEST_SERVER_PATH;
const std::string kRegistrationPath = VNF_CLASS_REGISTRATION_PATH;
// The trailing backslash lets helpers append subkeys such as "CLSID\\" plus the class text.
const std::string kMachinePrefix = std::string(kTestMachineVersionKey) + "\\";

// Classes that only the tests' registrations name.
constexpr CLSID kClassC = {0x5e0c1a11, 0x7d2b, 0x4c11, {0x9a, 0x10, 0, 0, 0, 0, 0, 0x11}};
constexpr CLSID kClassD = {0x5e0c1a12, 0x7d2b, 0x4c11, {0x9a, 0x10, 0, 0, 0, 0, 0, 0x12}};
constexpr CLSID kClassE = {0x5e0c1a13, 0x7d2b, 0x4c11, {0x9a, 0x10, 0, 0, 0, 0, 0, 0x13}};
constexpr CLSID kClassF = {0x5e0c1a14, 0x7d2b, 0x4c11, {0x9a, 0x10, 0, 0, 0, 0, 0, 0x14}};
constexpr CLSID kClassG = {0x5e0c1a15, 0x7d2b, 0x4c11, {0x9a, 0x10, 0, 0, 0, 0, 0, 0x15}};
constexpr CLSID kClassH = {0x5e0c1a16, 0x7d2b, 0x4c11, {0x9a, 0x10, 0, 0, 0, 0, 0, 0x16}};

// Only 'a' to 'z' change. This matches the key form of module entries: a lookup with the
// upper-cased path finds an entry, the path as given does not.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Keeps everything up to and including the last '/': "/opt/app/run" gives "/opt/app/". With no
// '/', rfind gives npos, npos + 1 wraps to 0, and the result is empty.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

LONG RegisterMachine(REFCLSID clsid, const std::string& path) {
  return RegisterInprocServer(HKEY_LOCAL_MACHINE, kMachinePrefix, clsid, path);
}

// RegDeleteKeyA cannot delete a key that still has subkeys, so InProcServer32 goes first. If it
// fails, its status is returned and the class key is left in place.
LONG UnregisterMachine(REFCLSID clsid) {
  const std::string key = kMachinePrefix + "CLSID\\" + ClassIdText(clsid);
  const LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, (key + "\\InProcServer32").c_str());
  return status != ERROR_SUCCESS ? status : RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

// Creates an object of clsid through the cache; *served receives the class
// the server says it made.
HRESULT Create(REFCLSID clsid, BOOL cache, CLSID* served = nullptr) {
  ITestObject* object = nullptr;
  // Any failing HRESULT is returned as is and *served is left untouched. On success the object is
  // released at once, so no test object outlives the call.
  const HRESULT hr =
      JCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, reinterpret_cast<void**>(&object), cache);
  if (SUCCEEDED(hr)) {
    CLSID clsidMade = GUID_NULL;
    object->GetClassId(&clsidMade);
    if (served != nullptr) *served = clsidMade;
    object->Release();
  }
  return hr;
}

// The test server's counts; all zero while it is not loaded.
TestServerCounts ServerCounts() {
  TestServerCounts counts{};
  // GetModuleHandleA only finds a loaded module and never loads one, so asking for the counts does
  // not itself load the server.
  if (HMODULE server = GetModuleHandleA("libvnf_test_server.so"))
    reinterpret_cast<TestServerGetCountsFunction>(GetProcAddress(server, "TestServerGetCounts"))(&counts);
  return counts;
}

struct RegistrationLog {
  DWORD calls = 0;
  std::string path;
};

RegistrationLog ReadRegistrationLog() {
  RegistrationLog log;
  HKEY key = nullptr;
  // A missing log key means the library never ran: calls stays 0 and path stays empty.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTestRegistrationLogKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return log;
  DWORD size = sizeof log.calls;
  RegQueryValueExA(key, "Calls", nullptr, nullptr, reinterpret_cast<BYTE*>(&log.calls), &size);
  char path[4096] = "";
  size = sizeof path;
  if (RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) == ERROR_SUCCESS)
    log.path = path;
  RegCloseKey(key);
  return log;
}

std::string ProgramFolder() {
  char path[4096];
  // GetModuleFileNameA returns the length written, so the string takes exactly that many
  // characters before FolderOf cuts off the file name.
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return FolderOf(std::string(path, length));
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

// Each test leaves the class registrations and the class cache as it found
// them.
class ClassCache : public ::testing::Test {
 private:
  vnf_test::ClassCacheGuard classes_;
};

}  // namespace

// The three lookups include an unknown class, yet the log shows one call from the program folder's
// library.
TEST_F(ClassCache, FirstLookupFindsWhatTheRegistrationLibraryRegistered) {
  // The class registration runs once per process, at its first lookup.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  EXPECT_EQ(0u, ReadRegistrationLog().calls);
  // kTestClassRegistered is registered by the library alone.
  CLSID served = GUID_NULL;
  EXPECT_EQ(S_OK, Create(kTestClassRegistered, FALSE, &served));
  EXPECT_EQ(kTestClassRegistered, served);
  EXPECT_EQ(S_OK, Create(kTestClassRegistered, TRUE));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kTestClassUnknown, TRUE));

  const RegistrationLog log = ReadRegistrationLog();
  EXPECT_EQ(1u, log.calls);
  EXPECT_EQ(ProgramFolder() + "libvnclasses.so", log.path);
  // Freed again after the call.
  EXPECT_EQ(nullptr, GetModuleHandleA("vnclasses.dll"));
}

TEST_F(ClassCache, RegistrationLibraryRunsOnceAndNeverFromTheCurrentFolder) {
  // Copies of the registration library, under both names, go into a scratch folder that becomes
  // the working directory. The log must still show one call, from the program folder; the count is
  // 1 whether this test or an earlier one in the process caused the registration.
  const vnf_test::ScratchFolder scratch("vnf-classcache");
  const std::string& planted = scratch.path();
  CopyFile(kRegistrationPath, planted + "/vnclasses.dll");
  CopyFile(kRegistrationPath, planted + "/libvnclasses.so");
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(planted.c_str()));

  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kTestClassUnknown, TRUE));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kTestClassUnknown, FALSE));
  EXPECT_EQ(nullptr, JFindClassEntry(kTestClassA));

  ASSERT_EQ(0, chdir(here));
  const RegistrationLog log = ReadRegistrationLog();
  EXPECT_EQ(1u, log.calls);
  EXPECT_EQ(ProgramFolder() + "libvnclasses.so", log.path);
}

// One server path serves two classes. With caching off, each class still asks the server once,
// making 2 calls, but both share one module entry.
TEST_F(ClassCache, ServerModuleIsEnteredUpperCasedAndLoadedOnceForAllItsClasses) {
  // CoGetClassObject keeps every server it loads for the rest of the
  // process: the server's loads are counted where no earlier test loaded it.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  // The stored path differs in case from the file system's.
  ASSERT_NE(Upper(kServerPath), kServerPath);
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kTestClassA, kServerPath));
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kTestClassB, kServerPath));

  CLSID served = GUID_NULL;
  EXPECT_EQ(S_OK, Create(kTestClassA, FALSE, &served));
  EXPECT_EQ(kTestClassA, served);
  EXPECT_EQ(S_OK, Create(kTestClassB, FALSE, &served));
  EXPECT_EQ(kTestClassB, served);

  const JModuleEntry* entry = JFindModuleEntry(Upper(kServerPath).c_str(), FALSE);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(GetModuleHandleA("libvnf_test_server.so"), entry->module);
  EXPECT_TRUE(entry->locked);
  // The path as registered, not upper-cased, finds no entry.
  EXPECT_EQ(nullptr, JFindModuleEntry(kServerPath.c_str(), FALSE));
  EXPECT_EQ(2, ServerCounts().getClassObjectCalls);
  EXPECT_EQ(0, ServerCounts().liveObjects);

  // The cache's one FreeLibrary unloads it: the cache loaded it only once.
  JReleaseClassCache(TRUE);
  EXPECT_EQ(nullptr, GetModuleHandleA("libvnf_test_server.so"));
  // The tables are created again after the full release, which must succeed.
  EXPECT_EQ(S_OK, JCreateClassTables());
}

TEST_F(ClassCache, CacheTrueKeepsTheFactoryAndCacheFalseOnlyTheModule) {
  // Counts are differences against before, since server counters add up across the process. With
  // cache TRUE, the kept factory serves the second creation: 1 GetClassObject call, plus one
  // server lock and one factory reference that remain. With FALSE, both creations ask the server
  // and nothing stays held, yet the kept module spares the registry.
  struct Case {
    const CLSID* clsid;
    BOOL cache;
    LONG getClassObjectCalls;
    LONG serverLocks;
  } cases[] = {{&kTestClassA, TRUE, 1, 1}, {&kTestClassB, FALSE, 2, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(*c.clsid, kServerPath));
    const TestServerCounts before = ServerCounts();
    EXPECT_EQ(S_OK, Create(*c.clsid, c.cache));
    // The second creation needs neither the registry nor a new load.
    ASSERT_EQ(ERROR_SUCCESS, UnregisterMachine(*c.clsid));
    CLSID served = GUID_NULL;
    EXPECT_EQ(S_OK, Create(*c.clsid, c.cache, &served));
    EXPECT_EQ(*c.clsid, served);
    const TestServerCounts after = ServerCounts();
    EXPECT_EQ(c.getClassObjectCalls, after.getClassObjectCalls - before.getClassObjectCalls) << c.cache;
    EXPECT_EQ(2, after.createInstanceCalls - before.createInstanceCalls) << c.cache;
    EXPECT_EQ(c.serverLocks, after.serverLocks - before.serverLocks) << c.cache;
    EXPECT_EQ(c.serverLocks, after.factoryReferences - before.factoryReferences) << c.cache;
  }
}

TEST_F(ClassCache, PartialReleaseKeepsTheServersOfLookupsAndLookupsGoOn) {
  // CoGetClassObject keeps every server it loads for the rest of the
  // process: the server's loads are counted where no earlier test loaded it.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kTestClassA, kServerPath));
  EXPECT_EQ(S_OK, Create(kTestClassA, TRUE));
  EXPECT_EQ(1, ServerCounts().serverLocks);
  // A module the cache holds for no class lookup.
  const HMODULE library = JLoadLibraryNoLock(kRegistrationPath.c_str(), TRUE);
  ASSERT_NE(nullptr, library);
  JFreeLibrary(library);
  EXPECT_EQ(library, GetModuleHandleA("libvnclasses.so"));

  // A partial release unloads that library and drops its entry. It keeps the server's module entry
  // but drops the class entry and its factory, so locks and references fall to 0.
  JReleaseClassCache(FALSE);
  EXPECT_EQ(nullptr, GetModuleHandleA("libvnclasses.so"));
  EXPECT_EQ(nullptr, JFindModuleEntry(Upper(kRegistrationPath).c_str(), FALSE));
  EXPECT_NE(nullptr, JFindModuleEntry(Upper(kServerPath).c_str(), FALSE));
  const TestServerCounts released = ServerCounts();
  EXPECT_EQ(0, released.serverLocks);
  EXPECT_EQ(0, released.factoryReferences);
  EXPECT_EQ(nullptr, JFindClassEntry(kTestClassA));

  // Without a class table nothing is cached: each lookup asks the server.
  EXPECT_EQ(S_OK, Create(kTestClassA, TRUE));
  EXPECT_EQ(S_OK, Create(kTestClassA, TRUE));
  const TestServerCounts after = ServerCounts();
  EXPECT_EQ(2, after.getClassObjectCalls - released.getClassObjectCalls);
  EXPECT_EQ(0, after.serverLocks);
  EXPECT_EQ(nullptr, JFindClassEntry(kTestClassA));

  // Only the full release unloads the server as well.
  JReleaseClassCache(TRUE);
  EXPECT_EQ(nullptr, GetModuleHandleA("libvnf_test_server.so"));
}

TEST_F(ClassCache, MachineOnlyLookupDoesNotFallBackToClassesRoot) {
  // An empty prefix puts the registration under HKEY_CLASSES_ROOT itself, outside the machine key.
  ASSERT_EQ(ERROR_SUCCESS, RegisterInprocServer(HKEY_CLASSES_ROOT, "", kTestClassA, kServerPath));
  char path[1024] = "x";
  // The machine-only lookup finds nothing: it returns S_FALSE and clears the buffer (set to "x"
  // beforehand). Without that restriction the path comes back upper-cased.
  EXPECT_EQ(S_FALSE, JGetInprocServerPath(kTestClassA, sizeof path, path, TRUE));
  EXPECT_STREQ("", path);
  EXPECT_EQ(S_OK, JGetInprocServerPath(kTestClassA, sizeof path, path, FALSE));
  EXPECT_EQ(Upper(kServerPath), path);
  HKEY key = nullptr;
  // On S_FALSE the out key is set to null rather than left as it was.
  EXPECT_EQ(S_FALSE, JOpenClsidKey(kTestClassA, &key, nullptr, TRUE));
  EXPECT_EQ(nullptr, key);
  ASSERT_EQ(S_OK, JOpenClsidKey(kTestClassA, &key, nullptr, FALSE));
  RegCloseKey(key);

  // The class cache asks the machine key only and leaves the class to
  // CoGetClassObject, which finds it under HKEY_CLASSES_ROOT.
  CLSID served = GUID_NULL;
  EXPECT_EQ(S_OK, Create(kTestClassA, TRUE, &served));
  EXPECT_EQ(kTestClassA, served);
  // No module entry means the cache did not load the server. The class entry holds only the
  // factory that CoGetClassObject returned.
  EXPECT_EQ(nullptr, JFindModuleEntry(Upper(kServerPath).c_str(), FALSE));
  const JClassEntry* entry = JFindClassEntry(kTestClassA);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(nullptr, entry->module);
  EXPECT_NE(nullptr, entry->classObject);

  // The machine key's registration wins over the classes root's.
  ASSERT_EQ(ERROR_SUCCESS, RegisterInprocServer(HKEY_CLASSES_ROOT, "", kTestClassB, "/nowhere/other.dll"));
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kTestClassB, kServerPath));
  EXPECT_EQ(S_OK, JGetInprocServerPath(kTestClassB, sizeof path, path, FALSE));
  EXPECT_EQ(Upper(kServerPath), path);
}

TEST_F(ClassCache, ServersThatCannotServe) {
  const vnf_test::ScratchFolder scratch("vnf-classcache");
  const std::string& folder = scratch.path();
  const std::string text = scratch.Write("notes.dll", "no shared object");
  // Written with a size of 1024, the value has no room for a terminator; 1023 characters would
  // fit.
  const std::string longPath(1024, 'a');
  const DWORD number = 1;
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kClassC, kServerPath + ".missing"));
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kClassD, text));
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kClassE, folder));
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kClassF, kRegistrationPath));  // no DllGetClassObject
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kClassG, kServerPath));        // a class it does not serve
  ASSERT_EQ(ERROR_SUCCESS,
            SetInprocServerValue(HKEY_LOCAL_MACHINE, kMachinePrefix, kClassH, &number, sizeof number, REG_DWORD));
  ASSERT_EQ(ERROR_SUCCESS, SetInprocServerValue(HKEY_LOCAL_MACHINE, kMachinePrefix, kTestClassB, longPath.data(),
                                                DWORD(longPath.size())));
  struct Case {
    const CLSID* clsid;
    HRESULT expected;
  } cases[] = {
      {&kClassC, E_ACCESSDENIED},                                                             // no such file
      {&kClassD, E_ACCESSDENIED},                                                             // no shared object
      {&kClassE, E_ACCESSDENIED},                                                             // a folder
      {&kClassF, E_UNEXPECTED},   {&kClassG, CLASS_E_CLASSNOTAVAILABLE}, {&kClassH, E_FAIL},  // no REG_SZ
      {&kTestClassB, E_FAIL},  // 1,024 characters and no terminator
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Create(*c.clsid, TRUE)) << ClassIdText(*c.clsid);
}

// Each path buffer is prefilled with '#' so bytes the call did not write would show. A 1024-byte
// value without a terminator fails and empties the buffer. An embedded NUL ends the text at "abc",
// and a buffer of 3 keeps 2 characters plus the NUL, giving "AB" with S_OK.
TEST_F(ClassCache, InprocServerTextIsTerminatedBeforeItIsUsed) {
  const std::string full(1024, 'a');
  const std::string fits(1023, 'a');
  const char embedded[] = {'a', 'b', 'c', 0, 'z', 'z'};
  struct Case {
    const void* data;
    DWORD size;
    DWORD pathSize;
    HRESULT expected;
    std::string path;
  } cases[] = {
      {full.data(), 1024, 2048, E_FAIL, ""},
      {fits.data(), 1023, 2048, S_OK, std::string(1023, 'A')},
      {embedded, sizeof embedded, 16, S_OK, "ABC"},
      {embedded, sizeof embedded, 3, S_OK, "AB"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, SetInprocServerValue(HKEY_LOCAL_MACHINE, kMachinePrefix, kClassC, c.data, c.size));
    std::string path(c.pathSize, '#');
    EXPECT_EQ(c.expected, JGetInprocServerPath(kClassC, c.pathSize, &path[0], TRUE)) << c.size;
    EXPECT_EQ(c.path, path.c_str()) << c.size;
  }
}

TEST_F(ClassCache, ClassServedByTheServerOfAnotherClass) {
  ASSERT_EQ(ERROR_SUCCESS, RegisterMachine(kTestClassA, kServerPath));
  IClassFactory* factory = nullptr;
  // Class A's server is asked for class B's factory, and the object it makes reports class B.
  ASSERT_EQ(S_OK, JGetClassObject(kTestClassA, kTestClassB, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory), TRUE));
  ITestObject* object = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestObject, reinterpret_cast<void**>(&object)));
  CLSID served = GUID_NULL;
  object->GetClassId(&served);
  EXPECT_EQ(kTestClassB, served);
  object->Release();
  factory->Release();

  // Both classes now know the module; only the object class has a factory.
  const JClassEntry* server = JFindClassEntry(kTestClassA);
  const JClassEntry* objectClass = JFindClassEntry(kTestClassB);
  ASSERT_NE(nullptr, server);
  ASSERT_NE(nullptr, objectClass);
  EXPECT_EQ(JFindModuleEntry(Upper(kServerPath).c_str(), FALSE), server->module);
  EXPECT_EQ(server->module, objectClass->module);
  // Only the class that was asked for gets a cached factory. The server class records just the
  // shared module.
  EXPECT_EQ(nullptr, server->classObject);
  EXPECT_NE(nullptr, objectClass->classObject);
}

TEST_F(ClassCache, ArgumentsAreChecked) {
  EXPECT_EQ(E_INVALIDARG, JCreateInstance(kTestClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, TRUE));
  // out points at itself so that clearing it to null on the error path can be seen.
  void* out = &out;
  EXPECT_EQ(E_INVALIDARG, JGetClassObject(kTestClassA, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, &out, TRUE));
  EXPECT_EQ(nullptr, out);
  char path[8] = "#";
  // A zero buffer size is rejected before anything is written, so '#' survives.
  EXPECT_EQ(E_INVALIDARG, JGetInprocServerPath(kTestClassA, 0, path, FALSE));
  EXPECT_EQ('#', path[0]);
  EXPECT_EQ(E_INVALIDARG, JGetInprocServerPath(kTestClassA, sizeof path, nullptr, FALSE));
  EXPECT_EQ(E_INVALIDARG, JOpenClsidKey(kTestClassA, nullptr, nullptr, FALSE));
  EXPECT_EQ(nullptr, JLoadModuleByPath(nullptr, TRUE, TRUE, nullptr, nullptr));

  JModuleEntry module;
  // SetPath rejects null and empty text, takes the first real path, and refuses a second one while
  // keeping "X".
  EXPECT_EQ(E_INVALIDARG, module.SetPath(nullptr));
  EXPECT_EQ(E_INVALIDARG, module.SetPath(""));
  EXPECT_EQ(S_OK, module.SetPath("X"));
  EXPECT_EQ(E_UNEXPECTED, module.SetPath("Y"));
  EXPECT_STREQ("X", module.path);

  JClassEntry entry(kTestClassA, nullptr);
  IUnknown* unknown = nullptr;
  // A class entry built with no module has nothing to ask for a factory and returns E_UNEXPECTED.
  // A null out pointer is rejected as E_INVALIDARG instead.
  EXPECT_EQ(E_UNEXPECTED, entry.GetClassObject(&unknown));
  EXPECT_EQ(E_INVALIDARG, entry.GetClassObject(nullptr));
}

TEST_F(ClassCache, MachineKeyIsTheProducts) { EXPECT_STREQ(kTestMachineVersionKey, JGetMachineVersionKey()); }

TEST(UpperCaseText, ChangesAsciiLettersOnly) {
  // Bytes above 0x7F are left unchanged, and the function returns the buffer it changed in place.
  char text[] = "c:/pfad/\xc3\xa9t\xc3\xa9-1.dll";
  EXPECT_EQ(text, UpperCaseText(text));
  EXPECT_STREQ("C:/PFAD/\xc3\xa9T\xc3\xa9-1.DLL", text);
}

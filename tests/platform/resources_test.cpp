/*
 * Tests a per-module resource registry. A table of strings and typed binary resources is
 * registered under a module handle, then read back through LoadStringA, FindResourceA,
 * SizeofResource, LoadResource and LockResource. The fixture registers one table for a made-up
 * handle before each test and unregisters it after, so every fixture test starts from the same
 * table. Strings are stored as UTF-16, which LoadStringA converts, while FindResourceA on
 * RT_STRING returns Win32 blocks of 16 counted strings. Tables are kept per handle, and a handle
 * keeps its first table until it is unregistered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace {

// The handle only names a table in the registry; no module is loaded at this address.
HMODULE const kModule = reinterpret_cast<HMODULE>(uintptr_t(0x5000));

const char kScript[] = "HKCR { NoRemove CLSID }";
const BYTE kTypeLib[] = {'M', 'S', 'F', 'T', 0, 1};

class ModuleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    static const StringResource strings[] = {
        {1, u"one"}, {5, u"\u20AC5"}, {17, u"seventeen"}, {20, u"twenty"}, {21, u""},
    };
    static const BinaryResource resources[] = {
        {"REGISTRY", MAKEINTRESOURCE(101), kScript, DWORD(sizeof(kScript) - 1)},
        {"TYPELIB", MAKEINTRESOURCE(1), kTypeLib, DWORD(sizeof(kTypeLib))},
        {RT_RCDATA, "Config", "", 0},
    };
    // The counts 5 and 3 match the arrays' lengths. Id 21 is registered with empty text and loads
    // the same as an id that was never registered.
    ResourceTable table = {strings, 5, resources, 3};
    ASSERT_TRUE(RegisterModuleResources(kModule, &table));
  }
  void TearDown() override { UnregisterModuleResources(kModule); }
};

// The buffer is filled with 'S' so the checks can see two things: a terminator right after the n
// characters returned, and buffer[size] left untouched. size must stay below 80.
std::string Load(HMODULE module, UINT id, int size) {
  char buffer[80];
  std::memset(buffer, 'S', sizeof(buffer));
  int n = LoadStringA(module, id, buffer, size);
  EXPECT_EQ('\0', buffer[n]) << id;
  EXPECT_EQ('S', buffer[size]) << id;
  return std::string(buffer, size_t(n));
}

}  // namespace

// For id 1 with size 3 the result is "on", because two characters and the terminator fill the
// three bytes. A size of 0 copies nothing and returns 0.
TEST_F(ModuleResources, LoadStringCopiesAtMostSizeMinusOneAndTerminates) {
  struct Case {
    UINT id;
    int size;
    std::string text;
  } cases[] = {
      {1, 64, "one"},   {1, 4, "one"},  {1, 3, "on"},          {1, 1, ""},
      {5, 64, "\x80" "5"},  // the euro sign in Windows-1252
      {17, 64, "seventeen"}, {20, 64, "twenty"}, {21, 64, ""}, {2, 64, ""}, {999, 64, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Load(kModule, c.id, c.size)) << c.id << " " << c.size;
  char buffer[4] = {'S', 'S', 'S', 'S'};
  EXPECT_EQ(0, LoadStringA(kModule, 1, buffer, 0));
  EXPECT_EQ('S', buffer[0]);
}

TEST_F(ModuleResources, StringBlocksAreTheUtf16BlocksOfWin32) {
  // Ids 16 to 31 form block 2: 16 counted strings, empty ones as a zero count.
  HRSRC block = FindResourceA(kModule, MAKEINTRESOURCE(17 / 16 + 1), RT_STRING);
  ASSERT_NE(nullptr, block);
  // Sixteen 2-byte counts take 32 bytes, "seventeen" takes 9 UTF-16 characters (18 bytes) and
  // "twenty" takes 6 (12 bytes), for 62 bytes in all.
  EXPECT_EQ(DWORD(16 * 2 + 9 * 2 + 6 * 2), SizeofResource(kModule, block));
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(kModule, block)));
  ASSERT_NE(nullptr, bytes);
  // The block starts with id 16's zero count, then id 17's count of 9 and its first characters,
  // all little-endian.
  const BYTE head[] = {0, 0, 9, 0, 's', 0, 'e', 0};
  EXPECT_EQ(0, std::memcmp(head, bytes, sizeof(head)));
  const BYTE twenty[] = {0, 0, 0, 0, 6, 0, 't', 0};  // ids 18 and 19 are empty
  // Offset 4 + 18 skips the counts of ids 16 and 17 and the 18 bytes of "seventeen". It lands on
  // the zero counts of ids 18 and 19, which come before id 20's count of 6.
  EXPECT_EQ(0, std::memcmp(twenty, bytes + 4 + 18, sizeof(twenty)));

  SetLastError(0);
  // Block 9 would hold ids 128 to 143, and none of them is registered, so the name is not found.
  // No RT_VERSION resource exists at all, so the type is not found.
  EXPECT_EQ(nullptr, FindResourceA(kModule, MAKEINTRESOURCE(9), RT_STRING));
  EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
  EXPECT_EQ(nullptr, FindResourceA(kModule, MAKEINTRESOURCE(1), RT_VERSION));
  EXPECT_EQ(DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
}

// Names and types are matched regardless of case, and "#101" finds the same resource as integer id
// 101.
TEST_F(ModuleResources, TypedResourcesByIdOrName) {
  struct Case {
    LPCSTR name;
    LPCSTR type;
    const void* data;
    DWORD size;
  } cases[] = {
      {MAKEINTRESOURCE(101), "REGISTRY", kScript, DWORD(sizeof(kScript) - 1)},
      {"#101", "registry", kScript, DWORD(sizeof(kScript) - 1)},
      {MAKEINTRESOURCE(1), "TypeLib", kTypeLib, DWORD(sizeof(kTypeLib))},
      {"config", RT_RCDATA, "", 0},
  };
  for (const Case& c : cases) {
    HRSRC r = FindResourceA(kModule, c.name, c.type);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.size, SizeofResource(kModule, r));
    const void* data = LockResource(LoadResource(kModule, r));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0, std::memcmp(c.data, data, c.size));
  }
  EXPECT_EQ(nullptr, FindResourceA(kModule, MAKEINTRESOURCE(102), "REGISTRY"));
}

TEST_F(ModuleResources, EachModuleHandleHasItsOwnTable) {
  // The null handle has no table yet, so it finds nothing, even though kModule has a string 1.
  EXPECT_EQ("", Load(nullptr, 1, 64));
  EXPECT_EQ(nullptr, FindResourceA(nullptr, MAKEINTRESOURCE(1), RT_STRING));
  static const StringResource mainStrings[] = {{1, u"main"}};
  ResourceTable table = {mainStrings, 1, nullptr, 0};
  ASSERT_TRUE(RegisterModuleResources(nullptr, &table));
  EXPECT_EQ("main", Load(nullptr, 1, 64));
  EXPECT_EQ("one", Load(kModule, 1, 64));
  EXPECT_TRUE(UnregisterModuleResources(nullptr));
}

TEST_F(ModuleResources, ATableIsReplacedOnlyAfterUnregistering) {
  static const StringResource other[] = {{1, u"other"}};
  ResourceTable table = {other, 1, nullptr, 0};
  SetLastError(0);
  // A second registration for the same handle fails with ERROR_ALREADY_EXISTS and leaves the first
  // table in place.
  EXPECT_FALSE(RegisterModuleResources(kModule, &table));
  EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_EQ("one", Load(kModule, 1, 64));

  HRSRC stale = FindResourceA(kModule, MAKEINTRESOURCE(1), RT_STRING);
  ASSERT_TRUE(UnregisterModuleResources(kModule));
  // A resource handle found before unregistering gives no data and a size of 0 afterwards.
  EXPECT_EQ(nullptr, LoadResource(kModule, stale));
  EXPECT_EQ(0u, SizeofResource(kModule, stale));
  ASSERT_TRUE(RegisterModuleResources(kModule, &table));
  EXPECT_EQ("other", Load(kModule, 1, 64));
}

TEST(ModuleResourceTables, RejectWhatAStringTableCannotHold) {
  std::u16string tooLong(70000, u'x');
  const StringResource longText[] = {{1, tooLong.c_str()}};
  const StringResource bigId[] = {{70000, u"x"}};
  ResourceTable a = {longText, 1, nullptr, 0};
  ResourceTable b = {bigId, 1, nullptr, 0};
  HMODULE m = reinterpret_cast<HMODULE>(uintptr_t(0x6000));
  // A 70000-character string cannot fit a block entry's 16-bit count, and id 70000 is larger than
  // a 16-bit id. Both tables are refused, as is a null table, so m stays unregistered.
  EXPECT_FALSE(RegisterModuleResources(m, &a));
  EXPECT_FALSE(RegisterModuleResources(m, &b));
  EXPECT_FALSE(RegisterModuleResources(m, nullptr));
  EXPECT_EQ(0, LoadStringA(m, 1, nullptr, 0));
}

TEST(Resources, MainProgramHandleAndNullNameTheSameTable) {
  static const StringResource kStrings[] = {{4711, u"main program text"}};
  ResourceTable table{};
  table.strings = kStrings;
  table.stringCount = 1;
  ASSERT_TRUE(RegisterModuleResources(GetModuleHandleA(nullptr), &table));
  char buffer[64];
  // 17 is the length of "main program text". The table was registered under
  // GetModuleHandleA(nullptr) and is found through the null handle.
  EXPECT_EQ(17, LoadStringA(nullptr, 4711, buffer, sizeof buffer));
  EXPECT_TRUE(UnregisterModuleResources(nullptr));
}

/*
 * Checks the registry-settings helpers: the fixed key-path getters and the debug-key path builder,
 * the read/create/write rules of JQueryDwordValue, and the debug and user DWORD readers built on
 * them. Each case makes its own RegistrySandbox, stores the values it needs under
 * HKEY_CURRENT_USER, calls one helper, then compares the returned code, the out value and what is
 * left in the registry. A result of 0 means a stored or newly created value was used, and 1 means
 * the default came back. Comparing the sandbox's file or the existence of keys shows whether a
 * call wrote anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "services/obrant/jregistry_settings.h"
#include "tests/support/registry_sandbox.h"

namespace {

// The version key with a DEBUG subkey; the path builder and the debug readers are checked against
// it.
const char kDebugKey[] = "Software\\Vexmoor Group\\Varnel\\Version 11\\DEBUG";

TEST(JRegistrySettings, KeyPaths) {
  EXPECT_STREQ("Software\\Vexmoor Group\\Varnel", JGetUserProductKey());
  EXPECT_STREQ("Software\\Vexmoor Group\\Varnel\\Version 11", JGetUserVersionKey());
  EXPECT_STREQ(kDebugKey, JGetDebugKey());
  EXPECT_STREQ("SOFTWARE\\Vexmoor Group\\Varnel", JGetMachineProductKey());
  EXPECT_STREQ("SOFTWARE\\Vexmoor Group\\Varnel\\Version 11", JGetMachineVersionKey());
  char out[256];
  // The builder writes into the caller's buffer and returns that buffer. A null or empty subkey
  // gives the bare debug key, and a name adds a backslash and that name.
  EXPECT_EQ(out, JBuildDebugKeyPath(out, nullptr));
  EXPECT_STREQ(kDebugKey, out);
  EXPECT_STREQ(kDebugKey, JBuildDebugKeyPath(out, ""));
  EXPECT_EQ(std::string(kDebugKey) + "\\Heap", JBuildDebugKeyPath(out, "Heap"));
}

TEST(JRegistrySettings, QueryDwordValue) {
  // Each row gives the stored value (none, DWORD 5 or text "5"), the create and write flags, and
  // the expected out value, result and stored value afterwards. For example, a missing value with
  // create set stores the default 9 as REG_DWORD and returns 0. Write replaces a stored DWORD with
  // the default 9. Text is kept and gives result 1 unless create is set, and then it is replaced
  // by DWORD 9.
  enum Stored { kNone, kDword5, kText5 };
  struct Case {
    Stored stored;
    BOOL create;
    BOOL write;
    DWORD out;
    int result;
    std::vector<BYTE> after;  // empty: no value
    // Checked only when the row expects a value to remain.
    DWORD afterType;
  } cases[] = {
      {kNone, FALSE, FALSE, 9, 1, {}, 0},
      {kNone, TRUE, FALSE, 9, 0, {9, 0, 0, 0}, REG_DWORD},
      {kDword5, FALSE, FALSE, 5, 0, {5, 0, 0, 0}, REG_DWORD},
      {kDword5, FALSE, TRUE, 9, 0, {9, 0, 0, 0}, REG_DWORD},
      {kDword5, TRUE, FALSE, 5, 0, {5, 0, 0, 0}, REG_DWORD},
      {kText5, FALSE, FALSE, 9, 1, LiteralBytes("5\0"), REG_SZ},
      {kText5, FALSE, TRUE, 9, 1, LiteralBytes("5\0"), REG_SZ},
      {kText5, TRUE, FALSE, 9, 0, {9, 0, 0, 0}, REG_DWORD},
  };
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    HKEY key = nullptr;
    // The handle is opened before the value is stored, so JQueryDwordValue works on a key whose
    // value appears after the open.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                             nullptr));
    if (c.stored == kDword5) StoreValue(HKEY_CURRENT_USER, "Q", "V", REG_DWORD, {5, 0, 0, 0});
    if (c.stored == kText5) StoreValue(HKEY_CURRENT_USER, "Q", "V", REG_SZ, LiteralBytes("5\0"));
    DWORD out = 0;
    // Streaming the pointer difference prints the failing row's index.
    EXPECT_EQ(c.result, JQueryDwordValue(key, "V", 9, &out, c.create, c.write)) << &c - cases;
    EXPECT_EQ(c.out, out) << &c - cases;
    StoredValue after = LoadValue(HKEY_CURRENT_USER, "Q", "V");
    EXPECT_EQ(c.after, after.data) << &c - cases;
    if (!c.after.empty()) {
      EXPECT_EQ(c.afterType, after.type) << &c - cases;
    }
    RegCloseKey(key);
  }
}

// A REG_SZ value under the debug key gives the default 1 instead of being parsed, and the
// REG_DWORD beside it reads as 3. Matching snapshots of the sandbox file show that neither read
// wrote anything.
TEST(JRegistrySettings, DebugDwordOfATextGivesTheDefaultAndWritesNothing) {
  RegistrySandbox sandbox;
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kDebugKey, "OPTIMIZE_MEMORY", REG_SZ, LiteralBytes("0\0")));
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kDebugKey, "OPTIMIZE_MEMORY_DEBUG", REG_DWORD,
                                      {3, 0, 0, 0}));
  std::string before = sandbox.ReadFile();
  EXPECT_EQ(1u, JReadDebugDword("OPTIMIZE_MEMORY", 1, nullptr, FALSE, FALSE));
  EXPECT_EQ(3u, JReadDebugDword("OPTIMIZE_MEMORY_DEBUG", 0, nullptr, FALSE, FALSE));
  EXPECT_EQ(before, sandbox.ReadFile());
}

// The subkey "Sub" resolves under the debug key, as the open below shows. With create FALSE the
// write flag alone makes nothing, not even "Software".
TEST(JRegistrySettings, MissingKeyGivesTheDefaultUnlessCreated) {
  RegistrySandbox sandbox;
  DWORD out = 0;
  EXPECT_EQ(1, JReadUserDword("Value", 4, &out, "Sub", FALSE, FALSE));
  EXPECT_EQ(4u, out);
  EXPECT_EQ(1, JReadUserDword("Value", 4, &out, "Sub", FALSE, TRUE));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software"));

  // Created keys carry the class text "REG_DWORD".
  EXPECT_EQ(0, JReadUserDword("Value", 4, &out, "Sub", TRUE, FALSE));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kDebugKey) + "\\Sub").c_str(), 0, KEY_READ, &key));
  char className[32];
  DWORD length = sizeof(className);
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, className, &length, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("REG_DWORD", className);
  RegCloseKey(key);
  EXPECT_EQ(std::vector<BYTE>({4, 0, 0, 0}),
            LoadValue(HKEY_CURRENT_USER, (std::string(kDebugKey) + "\\Sub").c_str(), "Value").data);
}

// 1100 characters do not fit the path buffer, so even with create and write set the default 6 is
// returned and the sandbox never gets a file.
TEST(JRegistrySettings, SubkeyTooLongForThePathBufferGivesTheDefault) {
  RegistrySandbox sandbox;
  std::string subkey(1100, 's');
  DWORD out = 0;
  EXPECT_EQ(1, JReadUserDword("Value", 6, &out, subkey.c_str(), TRUE, TRUE));
  EXPECT_EQ(6u, out);
  EXPECT_FALSE(sandbox.FileExists());
}

}  // namespace

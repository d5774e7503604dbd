/*
 * Checks RegDeleteTreeA in a registry sandbox. A named subkey goes with every subkey and value
 * below it, and a NULL subkey empties the key behind the handle but keeps it. An empty name is
 * refused, and a read-only key anywhere inside leaves the whole tree as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/testing.h"
#include "tests/support/registry_dump.h"
#include "tests/support/registry_sandbox.h"

namespace {

// Creates path with any missing parents and stores the DWORD 1 under valueName; a null name sets
// the default value, which dumps show as @.
void Make(const char* path, const char* valueName = nullptr) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const DWORD one = 1;
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one));
  RegCloseKey(key);
}

// Each test makes its keys, a read-only one among them, in a registry file of
// its own.
class RegDeleteTree : public ::testing::Test {
 private:
  RegistrySandbox registry_;
};

}  // namespace

TEST_F(RegDeleteTree, DeletesAKeyWithAllItHoldsOrEmptiesIt) {
  Make("Top\\A\\B\\C");
  Make("Top\\A\\B", "v");
  Make("Top\\Z");
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, "Top\\A"));
  EXPECT_EQ("Top\nTop\\Z\nTop\\Z @ = d 1\n", RegistryTreeText(HKEY_CURRENT_USER, "Top"));
  // The key is gone, so a second delete finds nothing.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeA(HKEY_CURRENT_USER, "Top\\A"));

  // A NULL subkey empties the key behind the handle and keeps it.
  Make("Top", "named");
  HKEY top = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Top", 0, KEY_ALL_ACCESS, &top));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(top, nullptr));
  RegCloseKey(top);
  EXPECT_EQ("Top\n", RegistryTreeText(HKEY_CURRENT_USER, "Top"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTreeA(HKEY_CURRENT_USER, ""));
}

TEST_F(RegDeleteTree, AReadOnlyKeyInsideKeepsTheWholeTree) {
  Make("Top\\A\\Locked");
  Make("Top\\B");
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, "Top\\A\\Locked", TRUE));
  const std::string before = RegistryTreeText(HKEY_CURRENT_USER, "Top");
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTreeA(HKEY_CURRENT_USER, "Top"));
  EXPECT_EQ(before, RegistryTreeText(HKEY_CURRENT_USER, "Top"));
  // before holds Top\B, a key outside the locked branch, so the equal dumps show that nothing at
  // all was deleted.
  EXPECT_NE(std::string::npos, before.find("Top\\B\n"));
}

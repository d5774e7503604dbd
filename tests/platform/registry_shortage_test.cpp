// The registry's calls when memory runs out: each answers
// ERROR_NOT_ENOUGH_MEMORY, never an exception, and leaves the registry, in
// memory and in its file, as it was; with memory there they succeed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/registry_dump.h"
#include "tests/support/registry_sandbox.h"

namespace {

// The subtree that every call works in and every dump compares.
const char kBase[] = "Software\\Shortage";

// The tree every call starts from: a key with a value and a subkey that
// holds a value and a leaf.
void MakeFixture() {
  // Clears what the previous call left; the result is ignored because the tree may not exist yet.
  RegDeleteTreeA(HKEY_CURRENT_USER, kBase);
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kBase, "n", REG_DWORD, {7, 0, 0, 0}));
  ASSERT_EQ(ERROR_SUCCESS,
            StoreValue(HKEY_CURRENT_USER, "Software\\Shortage\\old", "v", REG_SZ, {'t', 'e', 'x', 't', 0}));
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, "Software\\Shortage\\old\\leaf", "w", REG_BINARY, {1, 2}));
}

// Runs use on the fixture's key "old", opened for every right, and closes it.
// A template: a std::function made here would allocate within the sweep.
template <class Use>
LONG OnOld(const Use& use) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shortage\\old", 0, KEY_ALL_ACCESS, &key);
  if (rc != ERROR_SUCCESS) {
    EXPECT_EQ(key, nullptr) << "a failed open hands out no handle";
    return rc;
  }
  rc = use(key);
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  return rc;
}

// Pairs a trace name with its call. The array of these is built once, before any shortage starts,
// so the std::function storage is made outside the sweep.
struct RegistryCall {
  const char* name;
  std::function<LONG()> call;
};

TEST(RegistryShortage, EveryCallAnswersTheShortageAndChangesNothing) {
  RegistrySandbox sandbox;
  char buffer[64];
  // Shared by reference with the lambdas that need out-parameters, and declared before them so
  // that they outlive every call.
  DWORD length = 0, type = 0, size = 0;
  const RegistryCall calls[] = {
      {"RegOpenKeyExA", [] { return OnOld([](HKEY) { return LONG(ERROR_SUCCESS); }); }},
      {"RegCreateKeyExA of three new keys",
       [] {
         HKEY made = nullptr;
         char className[] = "cls";
         // new, deeper and deepest are all missing, so one call makes three keys and gives them a
         // class.
         const LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shortage\\old\\new\\deeper\\deepest", 0,
                                         className, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
         if (rc != ERROR_SUCCESS) {
           EXPECT_EQ(made, nullptr);
           return rc;
         }
         return RegCloseKey(made);
       }},
      {"RegCreateKeyExA of a key that is there",
       [] {
         HKEY made = nullptr;
         // The key exists, so this call only opens it, with read access.
         const LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shortage\\old", 0, nullptr, 0, KEY_READ,
                                         nullptr, &made, nullptr);
         if (rc != ERROR_SUCCESS) {
           EXPECT_EQ(made, nullptr);
           return rc;
         }
         return RegCloseKey(made);
       }},
      {"RegQueryValueExA",
       [&] {
         return OnOld([&](HKEY key) {
           size = sizeof buffer;
           return RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
         });
       }},
      {"RegSetValueExA of a new value",
       [] {
         return OnOld([](HKEY key) {
           const BYTE data[] = {9, 8, 7};
           return RegSetValueExA(key, "added", 0, REG_BINARY, data, sizeof data);
         });
       }},
      {"RegSetValueExA over a value",
       [] {
         return OnOld([](HKEY key) {
           const BYTE data[] = {'n', 'e', 'w', 0};
           // Names match without case, so V replaces the fixture's value v instead of adding a
           // second value.
           return RegSetValueExA(key, "V", 0, REG_SZ, data, sizeof data);
         });
       }},
      {"RegDeleteValueA", [] { return OnOld([](HKEY key) { return RegDeleteValueA(key, "v"); }); }},
      {"RegDeleteKeyA", [] { return OnOld([](HKEY key) { return RegDeleteKeyA(key, "leaf"); }); }},
      {"RegDeleteTreeA", [] { return RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Shortage\\old"); }},
      {"RegEnumKeyExA",
       [&] {
         return OnOld([&](HKEY key) {
           length = sizeof buffer;
           return RegEnumKeyExA(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr);
         });
       }},
      {"RegEnumValueA",
       [&] {
         return OnOld([&](HKEY key) {
           length = sizeof buffer;
           return RegEnumValueA(key, 0, buffer, &length, nullptr, &type, nullptr, nullptr);
         });
       }},
      {"RegQueryInfoKeyA",
       [&] {
         return OnOld([&](HKEY key) {
           DWORD subKeys = 0, values = 0;
           return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                   nullptr, nullptr, nullptr);
         });
       }},
  };
  // Each call first runs once with memory available, to record the tree before and after it.
  for (const RegistryCall& c : calls) {
    SCOPED_TRACE(c.name);
    MakeFixture();
    const std::string before = RegistryTreeText(HKEY_CURRENT_USER, kBase);
    ASSERT_EQ(ERROR_SUCCESS, c.call());
    const std::string after = RegistryTreeText(HKEY_CURRENT_USER, kBase);
    // k is the allocation that is made to fail, counting up from zero.
    long k = 0;
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
      MakeFixture();
      // Read after the fixture is rebuilt and before the shortage, so it can be compared with what
      // a failed call leaves.
      const std::string file = sandbox.ReadFile();
      vnf_test::AllocationShortage shortage(k);
      const LONG rc = shortage.Run(c.call);
      // A shortage that was never spent means the call ended before reaching allocation k. Every
      // earlier failure point has then been tried, so the sweep stops.
      if (!shortage.Spent()) {
        EXPECT_EQ(ERROR_SUCCESS, rc);
        break;
      }
      // A call may get past a failed allocation; it then must have done all its work.
      if (rc == ERROR_SUCCESS) {
        EXPECT_EQ(after, RegistryTreeText(HKEY_CURRENT_USER, kBase));
        continue;
      }
      ASSERT_EQ(ERROR_NOT_ENOUGH_MEMORY, rc);
      EXPECT_EQ(before, RegistryTreeText(HKEY_CURRENT_USER, kBase));
      EXPECT_EQ(file, sandbox.ReadFile());
      // With memory there the same call succeeds, and does what it does.
      ASSERT_EQ(ERROR_SUCCESS, c.call());
      EXPECT_EQ(after, RegistryTreeText(HKEY_CURRENT_USER, kBase));
    }
    // Shows that at least one failure point was met before the call could finish.
    EXPECT_GT(k, 0) << "the call allocates nothing";
  }
}

// The file's path, asked for when memory runs out, is no registry in memory
// only: 0 comes with ERROR_NOT_ENOUGH_MEMORY.
TEST(RegistryShortage, FilePathTellsAShortageFromNoFile) {
  RegistrySandbox sandbox;
  char path[4096];
  long k = 0;
  for (;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    // Cleared first, so that the check below sees only what this call set.
    SetLastError(ERROR_SUCCESS);
    vnf_test::AllocationShortage shortage(k);
    // The length returned here sizes the string that is compared with the sandbox path below.
    const DWORD length = shortage.Run([&] { return RegGetFilePathA(path, sizeof path); });
    if (!shortage.Spent()) {
      EXPECT_EQ(sandbox.path(), std::string(path, length));
      break;
    }
    ASSERT_EQ(0u, length);
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  }
  // Shows that at least one failure point was met before the call could finish.
  EXPECT_GT(k, 0);
}

}  // namespace

/*
 * Tests the registry's Win32-style calls against their expected results: case-blind key and value
 * names, values of every type that survive a round trip through the text file, the size-then-data
 * query, error codes, read-only keys, enumeration order and key information, and the file's life
 * (saved at each change, reread when others change it, missing, damaged, unreadable or placed by
 * environment variables). Every test runs on the RegistryTest fixture, whose RegistrySandbox
 * supplies the file path that RegGetFilePathA reports. Tests that need the file read again rewrite
 * it through ReplaceFile, and the next call sees the new text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "tests/support/registry_sandbox.h"

namespace {

// Fixture with thin wrappers over the registry calls, so that tests compare return codes directly
// and build values from byte vectors.
class RegistryTest : public ::testing::Test {
 protected:
  // Fails the test through EXPECT rather than ASSERT, so the test goes on with whatever key holds:
  // nullptr unless the call wrote a handle. The caller closes the handle it gets.
  HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS, HKEY root = HKEY_CURRENT_USER) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr))
        << path;
    return key;
  }
  static LONG Open(const char* path, REGSAM access, HKEY* key, HKEY root = HKEY_CURRENT_USER) {
    return RegOpenKeyExA(root, path, 0, access, key);
  }
  // The size comes from the vector, so an empty vector sets a value of zero bytes.
  static LONG Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size()));
  }
  // Stores the terminator too: "first" becomes 6 bytes. This is why the tests compare query
  // results with std::string("...", n) counting the trailing zero.
  static LONG SetText(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  }
  // The value's type and bytes, through the size-then-data query.
  static LONG Query(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data) {
    // The first call, with no buffer, returns the type and the byte count only.
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    // Filled with 0xCC before the second call, so bytes the query leaves unwritten show up as a
    // mismatch against the expected data.
    data->assign(size, 0xCC);
    return RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
  }
  static std::string QueryText(HKEY key, const char* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // Any failure of either call becomes this marker, which no stored value in these tests equals.
    if (Query(key, name, &type, &data) != ERROR_SUCCESS) return "<missing>";
    return std::string(data.begin(), data.end());
  }

  // gtest builds a new fixture for each test, so each test starts with its own sandbox.
  RegistrySandbox sandbox_;
};


TEST_F(RegistryTest, AccessRightsHaveTheirWin32Values) {
  EXPECT_EQ(0xF003Fu, DWORD(KEY_ALL_ACCESS));
  EXPECT_EQ(0x20019u, DWORD(KEY_READ));
  EXPECT_EQ(0x20006u, DWORD(KEY_WRITE));
  EXPECT_EQ(0x20019u, DWORD(KEY_EXECUTE));
  // int32_t turns 0x80000001 into a negative number and intptr_t sign-extends it, so with 64-bit
  // pointers the handle must read 0xFFFFFFFF80000001, as on Win32.
  EXPECT_EQ(uintptr_t(intptr_t(int32_t(0x80000001u))), reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER));
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
  HKEY key = Create("Software\\MixedCase\\\xC4rger");
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "ValueName", "first"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "VALUENAME", "second"));
  RegCloseKey(key);

  HKEY same = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, Open("SOFTWARE\\mixedcase\\\xE4RGER", KEY_READ, &same));
  // Seven bytes: "second" plus the terminator that SetText stored.
  EXPECT_EQ(std::string("second", 7), QueryText(same, "valuename"));
  DWORD values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(same, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1u, values);
  RegCloseKey(same);

  // The first spelling is kept.
  HKEY software = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, Open("software", KEY_READ, &software));
  char name[32];
  DWORD length = sizeof(name);
  // The key keeps the spelling it was created with even though later calls used other cases; the 9
  // returned is the name's length without its terminator.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(software, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("MixedCase", name);
  EXPECT_EQ(9u, length);
  RegCloseKey(software);

  DWORD disposition = 0;
  HKEY again = nullptr;
  // Creating an existing key under another spelling opens it and reports the fact through the
  // disposition.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\MIXEDCASE", 0, nullptr, 0, KEY_READ,
                                           nullptr, &again, &disposition));
  EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disposition);
  RegCloseKey(again);
}

TEST_F(RegistryTest, CreateReportsANewKeyAndMakesTheKeysAbove) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // None of the three levels exist yet; the call creates A and A\B as well.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "A\\B\\C", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disposition);
  RegCloseKey(key);
  HKEY middle = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, Open("A\\B", KEY_READ, &middle, HKEY_LOCAL_MACHINE));
  RegCloseKey(middle);
  // The roots are separate trees.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("A", KEY_READ, &middle, HKEY_CURRENT_USER));
  EXPECT_EQ(nullptr, middle);
}

// Every type keeps its bytes, in memory and through the file.
TEST_F(RegistryTest, ValuesKeepTypeAndBytesThroughTheFile) {
  // Each case is set and then read back exactly: empty data, strings without a terminator, a type
  // number outside the named ones, and value names holding quotes, a tab and a line break, all of
  // which the file's text form has to escape.
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"none", REG_NONE, {1, 2, 3}},
      {"sz", REG_SZ, LiteralBytes("text with \"quotes\", \\ and \xE9\0")},
      {"sz unterminated", REG_SZ, LiteralBytes("abc")},
      {"sz empty", REG_SZ, {}},
      {"expand", REG_EXPAND_SZ, LiteralBytes("%TEMP%\\x\0")},
      {"binary", REG_BINARY, {0x05, 0x00, 0xFF, 0x80}},
      {"binary empty", REG_BINARY, {}},
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"dword short", REG_DWORD, {0x07}},
      {"big endian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 9}},
      {"link", REG_LINK, {'l', 0, 'k', 0}},
      {"multi", REG_MULTI_SZ, LiteralBytes("a\0bc\0\0")},
      {"resources", REG_RESOURCE_LIST, {8, 8}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"odd type", 0x12345678u, {0x0A, 0x0D, 0x00}},
      {"", REG_SZ, LiteralBytes("default\0")},
      {"line\nbreak\tand \"quote\"", REG_DWORD, {1, 0, 0, 0}},
  };
  // The key name holds ']', '%', '[' and a control byte, characters that take part in the file's
  // key-line syntax (see the damaged-file tests), so the writer must escape them.
  HKEY key = Create("Types\\Odd]%[Key\x01");
  for (const Case& c : cases) ASSERT_EQ(ERROR_SUCCESS, Set(key, c.name, c.type, c.data)) << c.name;

  // Pass 0 reads what is in memory. Pass 1 reads after the file was replaced with its own text, so
  // every value must also survive being written and parsed again.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      DWORD type = 0;
      std::vector<BYTE> data;
      ASSERT_EQ(ERROR_SUCCESS, Query(key, c.name, &type, &data)) << c.name << " pass " << pass;
      EXPECT_EQ(c.type, type) << c.name << " pass " << pass;
      EXPECT_EQ(c.data, data) << c.name << " pass " << pass;
    }
    // Replaced by an identical file, the registry is read from the file again.
    sandbox_.ReplaceFile(sandbox_.ReadFile());
  }
  RegCloseKey(key);
  HKEY reopened = nullptr;
  // A case-changed spelling of the escaped name still finds the key after the reread.
  EXPECT_EQ(ERROR_SUCCESS, Open("types\\odd]%[key\x01", KEY_READ, &reopened));
  RegCloseKey(reopened);
}

TEST_F(RegistryTest, SizeThenDataQuery) {
  HKEY key = Create("Query");
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Text", "twelve chars"));
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size));
  EXPECT_EQ(DWORD(REG_SZ), type);
  // "twelve chars" is 12 characters, plus the terminator SetText adds: 13.
  EXPECT_EQ(13u, size);

  char small[4] = {'x', 'x', 'x', 'x'};
  size = sizeof(small);
  type = 0;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size));
  EXPECT_EQ(13u, size);
  EXPECT_EQ(DWORD(REG_SZ), type);
  EXPECT_EQ(0, std::memcmp(small, "xxxx", 4));

  char big[32];
  size = sizeof(big);
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(big), &size));
  EXPECT_EQ(13u, size);
  EXPECT_STREQ("twelve chars", big);

  // Existence alone, and the argument checks.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(big), nullptr));
  DWORD reserved = 0;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(key, "Text", &reserved, nullptr, nullptr, &size));
  RegCloseKey(key);
}

// A null name and an empty name reach the same value: each spelling sets or deletes what the other
// one reads.
TEST_F(RegistryTest, EmptyOrNullNameIsTheDefaultValue) {
  HKEY key = Create("Default");
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, nullptr, "unnamed"));
  EXPECT_EQ(std::string("unnamed", 8), QueryText(key, ""));
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "", "again"));
  EXPECT_EQ(std::string("again", 6), QueryText(key, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, nullptr));
  EXPECT_EQ("<missing>", QueryText(key, ""));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ErrorsAreWin32Codes) {
  HKEY key = Create("Errors\\Child");
  HKEY parent = Create("Errors");
  HKEY readOnlyHandle = Create("Errors", KEY_READ);
  HKEY queryless = Create("Errors", KEY_SET_VALUE);
  HKEY closed = Create("Errors");
  RegCloseKey(closed);
  HKEY out = nullptr;
  HKEY made = nullptr;
  HKEY opened = nullptr;
  DWORD size = 0;
  char name[8];
  DWORD length = sizeof(name);
  // The calls run as the array is initialized, in the order written, because elements of a braced
  // list are evaluated left to right. The order matters: "close twice" follows "closed handle",
  // and "enumerate past the end" asks for index 1 because Errors has only the subkey Child.
  struct Case {
    const char* what;
    LONG got;
    LONG expected;
  } cases[] = {
      {"open missing", Open("Errors\\Missing", KEY_READ, &out), ERROR_FILE_NOT_FOUND},
      {"query missing", RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND},
      {"delete missing value", RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND},
      {"delete missing key", RegDeleteKeyA(parent, "Missing"), ERROR_FILE_NOT_FOUND},
      {"leading backslash", Open("\\Errors", KEY_READ, &out), ERROR_BAD_PATHNAME},
      {"double backslash", Open("Errors\\\\Child", KEY_READ, &out), ERROR_BAD_PATHNAME},
      {"trailing backslash", Open("Errors\\", KEY_READ, &out), ERROR_SUCCESS},
      {"null handle", RegQueryValueExA(nullptr, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE},
      {"bogus handle", RegOpenKeyExA(reinterpret_cast<HKEY>(0x5678), "x", 0, KEY_READ, &out),
       ERROR_INVALID_HANDLE},
      {"closed handle", RegSetValueExA(closed, "x", 0, REG_NONE, nullptr, 0), ERROR_INVALID_HANDLE},
      {"close twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
      {"close a root", RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS},
      {"set through KEY_READ", SetText(readOnlyHandle, "x", "y"), ERROR_ACCESS_DENIED},
      {"create below KEY_READ", RegCreateKeyExA(readOnlyHandle, "New", 0, nullptr, 0, KEY_READ, nullptr, &made,
                                                nullptr),
       ERROR_ACCESS_DENIED},
      {"open existing below KEY_READ", RegCreateKeyExA(readOnlyHandle, "Child", 0, nullptr, 0, KEY_READ, nullptr,
                                                       &opened, nullptr),
       ERROR_SUCCESS},
      {"query without KEY_QUERY_VALUE",
       RegQueryValueExA(queryless, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED},
      {"enumerate without the right", RegEnumKeyExA(queryless, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
       ERROR_ACCESS_DENIED},
      {"delete a key with subkeys", RegDeleteKeyA(HKEY_CURRENT_USER, "Errors"), ERROR_ACCESS_DENIED},
      {"delete a root", RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED},
      {"enumerate past the end", RegEnumKeyExA(parent, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
       ERROR_NO_MORE_ITEMS},
      {"no result pointer", RegOpenKeyExA(HKEY_CURRENT_USER, "Errors", 0, KEY_READ, nullptr),
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.what;
  // The refused create leaves made as nullptr.
  EXPECT_EQ(nullptr, made);
  RegCloseKey(opened);
  if (out != nullptr) RegCloseKey(out);

  // A handle whose key was deleted.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "CHILD"));
  EXPECT_EQ(ERROR_KEY_DELETED, SetText(key, "x", "y"));
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Errors\\Child", KEY_READ, &out));
  RegCloseKey(parent);
  RegCloseKey(readOnlyHandle);
  RegCloseKey(queryless);
}

TEST_F(RegistryTest, ReadOnlyKeyRefusesEveryWriteRight) {
  HKEY key = Create("Locked\\Sub");
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Kept", "value"));
  RegCloseKey(key);
  // The read-only mark is saved in the file as the " readonly" attribute after the key line.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, "Locked", TRUE));
  EXPECT_NE(std::string::npos, sandbox_.ReadFile().find("[HKEY_CURRENT_USER\\Locked] readonly\n"));

  // Read rights alone, including the WOW64 view flag, are granted. Every right that writes,
  // deletes or creates, and the generic write and all rights, is refused, whether asked through
  // open or through create.
  struct Case {
    REGSAM access;
    LONG expected;
  } cases[] = {
      {KEY_READ, ERROR_SUCCESS},
      {KEY_QUERY_VALUE, ERROR_SUCCESS},
      {GENERIC_READ, ERROR_SUCCESS},
      {KEY_READ | KEY_WOW64_64KEY, ERROR_SUCCESS},
      {KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
      {KEY_WRITE, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED},
      {KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
      {DELETE, ERROR_ACCESS_DENIED},
      {GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {GENERIC_ALL, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    HKEY opened = nullptr;
    EXPECT_EQ(c.expected, Open("Locked", c.access, &opened)) << std::hex << c.access;
    if (opened != nullptr) RegCloseKey(opened);
    HKEY created = nullptr;
    EXPECT_EQ(c.expected, RegCreateKeyExA(HKEY_CURRENT_USER, "Locked", 0, nullptr, 0, c.access, nullptr, &created,
                                          nullptr))
        << std::hex << c.access;
    if (created != nullptr) RegCloseKey(created);
  }

  // MAXIMUM_ALLOWED gets reading only.
  HKEY most = nullptr;
  // MAXIMUM_ALLOWED succeeds on the locked key but the handle gets reading only, so the set below
  // fails.
  ASSERT_EQ(ERROR_SUCCESS, Open("Locked", MAXIMUM_ALLOWED, &most));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetText(most, "x", "y"));
  RegCloseKey(most);
  // No subkey can be made below it, and it cannot be deleted.
  HKEY below = nullptr;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_CURRENT_USER, "Locked\\New", 0, nullptr, 0, KEY_READ,
                                                 nullptr, &below, nullptr));
  // A subkey without its own mark can still be deleted under a locked parent; only the marked key
  // itself resists deletion.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Locked\\Sub"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Locked"));

  // The mark lifts again.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, "Locked", FALSE));
  HKEY open = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, Open("Locked", KEY_ALL_ACCESS, &open));
  RegCloseKey(open);
  // Marking a key that does not exist fails with ERROR_FILE_NOT_FOUND and does not create it.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, "Nowhere", TRUE));
}

TEST_F(RegistryTest, EnumerationAndKeyInformation) {
  HKEY key = Create("Enum");
  for (const char* sub : {"beta", "Alpha", "GAMMA"}) RegCloseKey(Create((std::string("Enum\\") + sub).c_str()));
  HKEY classed = nullptr;
  char className[] = "REG_DWORD";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key, "delta", 0, className, 0, KEY_READ, nullptr, &classed, nullptr));
  RegCloseKey(classed);
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "zeta", "1"));
  ASSERT_EQ(ERROR_SUCCESS, Set(key, "eta", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8, 9}));

  std::vector<std::string> names;
  char name[16];
  char classText[16];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof(name);
    DWORD classLength = sizeof(classText);
    LONG rc = RegEnumKeyExA(key, i, name, &length, nullptr, classText, &classLength, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    names.push_back(std::string(name) + "/" + classText);
  }
  EXPECT_EQ((std::vector<std::string>{"Alpha/", "beta/", "delta/REG_DWORD", "GAMMA/"}), names);

  // Enumeration refuses a buffer that holds the name but not its terminator.
  DWORD tight = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key, 0, name, &tight, nullptr, nullptr, nullptr, nullptr));

  DWORD length = sizeof(name);
  DWORD type = 0;
  DWORD size = 0;
  // Index 1 is eta, the second value set, so values are not listed alphabetically the way subkeys
  // are. With a null data buffer the call still reports the 9-byte size.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key, 1, name, &length, nullptr, &type, nullptr, &size));
  EXPECT_STREQ("eta", name);
  EXPECT_EQ(3u, length);
  EXPECT_EQ(DWORD(REG_BINARY), type);
  EXPECT_EQ(9u, size);
  BYTE data[4];
  size = sizeof(data);
  length = sizeof(name);
  // A 4-byte buffer for 9 bytes gives ERROR_MORE_DATA and the needed size, as the value query
  // does.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key, 1, name, &length, nullptr, nullptr, data, &size));
  EXPECT_EQ(9u, size);
  length = sizeof(name);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr));

  DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass,
                                            &values, &maxValueName, &maxValue, nullptr, &written));
  // Worked numbers: 4 subkeys; the longest subkey name is 5 ("Alpha", "GAMMA"); the longest class
  // is 9; 2 values; the longest value name is 4 ("zeta"); the largest value is eta's 9 bytes.
  EXPECT_EQ(4u, subKeys);
  EXPECT_EQ(5u, maxSubKey);
  EXPECT_EQ(9u, maxClass);
  EXPECT_EQ(2u, values);
  EXPECT_EQ(4u, maxValueName);
  EXPECT_EQ(9u, maxValue);
  EXPECT_NE(0u, written.dwHighDateTime);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EveryChangeIsSavedAtOnceToAPrivateFile) {
  // Reads alone make no file; the first change does, and each later change rewrites it at once.
  EXPECT_FALSE(sandbox_.FileExists());
  HKEY key = Create("Saved");
  ASSERT_TRUE(sandbox_.FileExists());
  EXPECT_NE(std::string::npos, sandbox_.ReadFile().find("[HKEY_CURRENT_USER\\Saved]\n"));
  ASSERT_EQ(ERROR_SUCCESS, Set(key, "Number", REG_DWORD, {0x2A, 0, 0, 0}));
  EXPECT_NE(std::string::npos, sandbox_.ReadFile().find("\"Number\"=dword:0000002a\n"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "number"));
  EXPECT_EQ(std::string::npos, sandbox_.ReadFile().find("Number"));
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Saved"));
  EXPECT_EQ(std::string::npos, sandbox_.ReadFile().find("\\Saved]"));

  struct stat st;
  ASSERT_EQ(0, stat(sandbox_.path().c_str(), &st));
  // The file is readable and writable by its owner only.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  char path[4096];
  // The returned length excludes the terminator, so it builds the string without one.
  DWORD length = RegGetFilePathA(path, sizeof(path));
  EXPECT_EQ(sandbox_.path(), std::string(path, length));
}

// A running process sees what another saved since it last looked.
TEST_F(RegistryTest, ReadsSeeTheFileAsOthersSaveIt) {
  HKEY key = Create("Shared");
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Mine", "1"));
  std::string text = sandbox_.ReadFile();
  // Appended after the file's last key line, which is Shared, so the new value lands in that key.
  text += "\"Theirs\"=sz:\"2\"\n";
  sandbox_.ReplaceFile(text);
  // The sz text loads with a terminator added: 2 bytes for "2".
  EXPECT_EQ(std::string("2", 2), QueryText(key, "Theirs"));
  EXPECT_EQ(std::string("1", 2), QueryText(key, "Mine"));
  // A save merges onto what the file holds now.
  sandbox_.ReplaceFile(text + "\"Later\"=dword:00000003\n");
  ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Mine", "4"));
  EXPECT_EQ(std::string("\x03\0\0\0", 4), QueryText(key, "Later"));
  std::string saved = sandbox_.ReadFile();
  EXPECT_NE(std::string::npos, saved.find("\"Later\"=dword:00000003"));
  EXPECT_NE(std::string::npos, saved.find("\"Mine\"=sz:\"4\""));
  // A file that disappears is an empty registry: the handle's key is gone.
  std::remove(sandbox_.path().c_str());
  EXPECT_EQ(ERROR_KEY_DELETED, SetText(key, "Mine", "5"));
  RegCloseKey(key);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryWithAMessage) {
  // A missing file is the normal first run: the note goes to the debug output only.
  std::string message;
  // Collects debug output in message while stderr is captured, to show the first-run note goes to
  // the sink and nowhere else.
  SetDebugOutputSink([](const char* text, void* context) { *static_cast<std::string*>(context) += text; },
                     &message);
  ::testing::internal::CaptureStderr();
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Anything", KEY_READ, &key));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  SetDebugOutputSink(nullptr, nullptr);
  EXPECT_NE(std::string::npos, message.find(sandbox_.path() + " does not exist yet")) << message;
  // Looking up a key in a missing file does not create the file.
  EXPECT_FALSE(sandbox_.FileExists());
}

TEST_F(RegistryTest, DamagedFileGivesItsReadablePart) {
  struct Case {
    std::string damage;
  } cases[] = {
      {"garbage"},
      {"\"Unterminated\"=sz:\"abc"},
      {"\"BadEscape\"=sz:\"a\\qb\""},
      {"\"BadHex\"=binary:0g"},
      {"\"OddHex\"=binary:123"},
      {"\"LongDword\"=dword:123456789"},
      {"\"NoType\"=42"},
      {"\"Trailing\"=dword:00000001 junk"},
      {"\"Type\"=hex(99999999999):00"},
      {"[HKEY_NOWHERE\\Key]\n\"Lost\"=dword:00000001"},
      {"[HKEY_CURRENT_USER\\Bad%zzName]\n\"Lost\"=dword:00000001"},
      {"[HKEY_CURRENT_USER\\Back%5Cslash]\n\"Lost\"=dword:00000001"},
      {"[HKEY_CURRENT_USER\\\\Empty]\n\"Lost\"=dword:00000001"},
      {"[HKEY_CURRENT_USER\\Key] unknown\n\"Lost\"=dword:00000001"},
      {"[HKEY_CURRENT_USER\\Unclosed\n\"Lost\"=dword:00000001"},
      {std::string("\0\xFF\xFE binary \0 junk", 17)},
  };
  for (const Case& c : cases) {
    RegistrySandbox own;
    own.ReplaceFile(std::string("\"BeforeAnyKey\"=dword:00000001\n[HKEY_CURRENT_USER\\Good]\r\n"
                                "\"First\"=dword:00000001\r\n") +
                    c.damage + "\n[HKEY_CURRENT_USER\\Good]\n\"Second\"=dword:00000002\n");
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open("Good", KEY_ALL_ACCESS, &key)) << c.damage;
    std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, message.find("is damaged")) << c.damage;
    EXPECT_NE(std::string::npos, message.find("the first is line 1")) << c.damage;
    // " 1 line(s)" would mean the line-1 value had been read or the damage missed.
    EXPECT_EQ(std::string::npos, message.find(" 1 line(s)")) << c.damage;
    EXPECT_EQ(std::string("\x01\0\0\0", 4), QueryText(key, "First")) << c.damage;
    EXPECT_EQ(std::string("\x02\0\0\0", 4), QueryText(key, "Second")) << c.damage;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    // Exactly two values: no damaged line added one to Good.
    EXPECT_EQ(2u, values) << c.damage;
    HKEY lost = nullptr;
    // Values after a rejected key line belong to no key, so neither Key nor its value exists.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Key", KEY_READ, &lost)) << c.damage;

    // A save drops what could not be read, and keeps the damaged file beside.
    std::string damaged = own.ReadFile();
    ::testing::internal::CaptureStderr();
    // The first save after a damaged load copies the damaged text to ".damaged" beside the file
    // and then writes only what was read, dropping the line-1 value.
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Third", "3"));
    ::testing::internal::GetCapturedStderr();
    RegCloseKey(key);
    std::ifstream kept(own.path() + ".damaged", std::ios::binary);
    std::string keptText((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(damaged, keptText) << c.damage;
    EXPECT_EQ(std::string::npos, own.ReadFile().find("BeforeAnyKey")) << c.damage;
  }
}

// The message of a damaged file says what is wrong with its first damaged
// line, so that a user who wrote it by hand can mend it.
TEST_F(RegistryTest, DamagedFileNamesWhatIsWrongWithItsFirstDamagedLine) {
  const std::string badText =
      "a text that is not quoted, lacks its closing '\"' or holds an escape other than \\\\ \\\" \\n \\r \\t "
      "\\0 \\xHH";
  const std::string badAttribute = "after the key's ']' only readonly and class=\"...\" may follow";
  struct Case {
    std::string lines;  // the file's lines after its first, "[HKEY_CURRENT_USER\Good]"
    int damaged;
    std::string reason;
  } cases[] = {
      {"\"ImagePath\"=\"/path\"", 1,
       "a value without a type prefix (expected dword:, sz:, expand_sz:, multi_sz:, binary: or hex(N):)"},
      {"garbage", 1, "a value name that is neither @ nor a quoted text"},
      {"\"NoEquals\" dword:00000001", 1, "no '=' after the value name"},
      {"\"LongDword\"=dword:123456789", 1, "dword: without 1 to 8 hex digits"},
      {"\"NoDigits\"=dword:", 1, "dword: without 1 to 8 hex digits"},
      {"\"Unquoted\"=sz:/path", 1, badText},
      {"\"Unterminated\"=expand_sz:\"abc", 1, badText},
      {"\"BadEscape\"=multi_sz:\"a\\qb\"", 1, badText},
      {"\"Trailing\"=dword:00000001 junk", 1, "more after the value's data"},
      {"\"OddHex\"=binary:123", 1, "binary: with data that is not bytes of two hex digits"},
      {"\"Type\"=hex(99999999999):00", 1, "hex( without a type number below 2^32 and \"):\""},
      {"\"BadHex\"=hex(3):0g", 1, "hex(N): with data that is not bytes of two hex digits"},
      {"[HKEY_CURRENT_USER\\Unclosed\n\"Lost\"=dword:00000001", 2, "a key line without its closing ']'"},
      {"[HKEY_CURRENT_USER\\Bad%zzName]", 1,
       "an empty key name, or one with an escape that is not %XX or stands for '\\'"},
      {"[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]", 1, "a key name longer than 255 characters"},
      {"[HKEY_CURRENT_USER\\Key] unknown", 1, badAttribute},
      {"[HKEY_CURRENT_USER\\Key] class=unquoted", 1, badAttribute},
      {"[HKEY_NOWHERE\\Key]\n\"Lost\"=dword:00000001", 2,
       "a key whose root is none of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS"},
      {"[HKEY_CURRENT_USER] readonly", 1, "a root key, which takes no readonly or class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    RegistrySandbox own;
    own.ReplaceFile("[HKEY_CURRENT_USER\\Good]\n" + c.lines + "\n");
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, Open("Good", KEY_READ, &key));
    RegCloseKey(key);
    // The whole stderr is compared, so the message must be exactly one line in this form.
    EXPECT_EQ("vnfacet registry: " + own.path() + " is damaged: " + std::to_string(c.damaged) +
                  " line(s) could not be read and are ignored, the first is line 2: " + c.reason + "\n",
              ::testing::internal::GetCapturedStderr());
  }
  RegistrySandbox own;
  // With only a keyless value, the file holds no key, so Good cannot be opened.
  own.ReplaceFile("\"BeforeAnyKey\"=dword:00000001\n");
  ::testing::internal::CaptureStderr();
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Good", KEY_READ, &key));
  EXPECT_NE(std::string::npos,
            ::testing::internal::GetCapturedStderr().find("the first is line 1: a value before the first key line\n"));
}

TEST_F(RegistryTest, UnreadableFileIsAnEmptyRegistryThatIsNotOverwritten) {
  // A folder at the file's path cannot be read as a registry.
  ASSERT_EQ(0, mkdir(sandbox_.path().c_str(), 0700));
  ::testing::internal::CaptureStderr();
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Anything", KEY_READ, &key));
  // The create is refused because the save cannot replace the folder, and key stays nullptr.
  EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_CURRENT_USER, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
  EXPECT_EQ(nullptr, key);
  std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, message.find("cannot read " + sandbox_.path())) << message;
  // The refused create left nothing in memory either.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("New", KEY_READ, &key));
  struct stat st;
  ASSERT_EQ(0, stat(sandbox_.path().c_str(), &st));
  // The folder is still there: nothing was written over it.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir(sandbox_.path().c_str());
}

TEST_F(RegistryTest, ASaveThatFailsChangesNothing) {
  HKEY key = Create("Before");
  RegCloseKey(key);
  // A folder that does not exist: the explicit path's folder is not made.
  std::string missing = sandbox_.path() + ".folder/registry.txt";
  setenv("VNFACET_REGISTRY", missing.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_CURRENT_USER, "After", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
  ::testing::internal::GetCapturedStderr();
  // The refused key does not appear in memory.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("After", KEY_READ, &key));
  // Back on the first file, its keys are there again.
  setenv("VNFACET_REGISTRY", sandbox_.path().c_str(), 1);
  EXPECT_EQ(ERROR_SUCCESS, Open("Before", KEY_READ, &key));
  RegCloseKey(key);
}

TEST_F(RegistryTest, DefaultFileIsPerUser) {
  std::string base = sandbox_.path() + ".home";
  const char* home = std::getenv("HOME");
  std::string oldHome = home != nullptr ? home : "";
  // Without VNFACET_REGISTRY, the path comes from XDG_CONFIG_HOME when it is absolute.
  unsetenv("VNFACET_REGISTRY");
  setenv("XDG_CONFIG_HOME", (base + "/xdg").c_str(), 1);
  char path[4096];
  DWORD length = RegGetFilePathA(path, sizeof(path));
  EXPECT_EQ(base + "/xdg/vnfacet/registry.txt", std::string(path, length));
  HKEY key = Create("Made");
  RegCloseKey(key);
  struct stat st;
  ASSERT_EQ(0, stat((base + "/xdg/vnfacet").c_str(), &st));
  // The folder is created by the first save and made private to its owner.
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  EXPECT_EQ(0, stat((base + "/xdg/vnfacet/registry.txt").c_str(), &st));

  // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  setenv("HOME", base.c_str(), 1);
  length = RegGetFilePathA(path, sizeof(path));
  EXPECT_EQ(base + "/.config/vnfacet/registry.txt", std::string(path, length));
  // A buffer too short for the path gets back the size it needs, terminator included: length + 1.
  EXPECT_EQ(length + 1, RegGetFilePathA(path, 4));
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", oldHome.c_str(), 1);
  // Saves leave a ".lock" file beside the registry, so both must go before the folders can be
  // removed.
  for (const char* file : {"/xdg/vnfacet/registry.txt", "/xdg/vnfacet/registry.txt.lock"})
    std::remove((base + file).c_str());
  for (const char* folder : {"/xdg/vnfacet", "/xdg", ""}) rmdir((base + folder).c_str());
}

}  // namespace

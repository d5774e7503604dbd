/*
 * Reads values stored under the user Render key of a sandboxed registry and checks them through
 * each render-settings reader: flag, int, double and text for each registry value kind, the shared
 * text buffer, lookup by full path, missing and read-only keys, and the double writer.
 * RenderSettingsTest::Store writes each case under a fresh name and returns that name. Cases of
 * type kNoValue store nothing and read the never-stored name "Missing" instead, so the reader's
 * default shows. Each table of cases runs in a loop that names the value on failure.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testing.h"
#include "services/obrant/jregistry_settings.h"
#include "services/obrant/render_setting_table.h"
#include "services/obrant/render_settings.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/registry_sandbox.h"

namespace {

// Store writes here, below HKEY_CURRENT_USER; RenderKeyPath is expected to give the same path with
// slashes and the root spelled out.
const char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";

// A registry type and the raw bytes that StoreValue writes unchanged, so cases can hold malformed
// data such as strings without a terminator.
struct Stored {
  DWORD type;
  std::vector<BYTE> data;
};

class RenderSettingsTest : public ::testing::Test {
 protected:
  // Each case gets a value name of its own.
  std::string Store(const Stored& stored) {
    // gtest builds a new fixture for each test, so the names start again at Case0, Case1, … in
    // every test.
    std::string name = "Case" + std::to_string(next_++);
    // EXPECT rather than ASSERT: a failed store still returns the name, and the later read fails
    // with that name in its message.
    EXPECT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kRenderKey, name.c_str(), stored.type, stored.data));
    return name;
  }

  // Members are built before the test body runs, so the sandbox is in place before the first
  // Store.
  RegistrySandbox sandbox_;
  int next_ = 0;
};

// These bytes are never written; only the kNoValue type selects the missing case.
const std::vector<BYTE> kMissing = {0xDE, 0xAD};  // marks a case that stores nothing
// No case stores this type; it only marks rows that read "Missing".
const DWORD kNoValue = 0xFFFFFFFFu;

TEST(RenderKeyPath, IsTheUserRenderKeyWithSlashes) {
  EXPECT_STREQ("HKEY_CURRENT_USER/Software/Vexmoor Group/Varnel/Render", RenderKeyPath());
}

// A nonzero DWORD in any byte is TRUE, e.g. {0,1,0,0} is 256. Strings are parsed ("7" TRUE, "0"
// FALSE). Zero REG_BINARY is FALSE even with default 1. A REG_MULTI_SZ of "1" reads FALSE, not the
// default. Only a missing value gives the default.
TEST_F(RenderSettingsTest, FlagOfEachValueKind) {
  struct Case {
    Stored stored;
    int defaultValue;
    BOOL expected;
  } cases[] = {
      {{REG_DWORD, {2, 0, 0, 0}}, 0, TRUE},
      {{REG_DWORD, {0, 1, 0, 0}}, 0, TRUE},
      {{REG_DWORD, {0, 0, 0, 0}}, 1, FALSE},
      {{REG_SZ, LiteralBytes("0\0")}, 1, FALSE},
      {{REG_SZ, LiteralBytes("7\0")}, 0, TRUE},
      {{REG_BINARY, {0, 0, 0, 0}}, 1, FALSE},
      {{REG_MULTI_SZ, LiteralBytes("1\0\0")}, 1, FALSE},
      {{kNoValue, kMissing}, 1, TRUE},
      {{kNoValue, kMissing}, 0, FALSE},
  };
  for (const Case& c : cases) {
    std::string name = c.stored.type == kNoValue ? "Missing" : Store(c.stored);
    EXPECT_EQ(c.expected, ReadRenderFlag(name.c_str(), c.defaultValue)) << name;
  }
}

// Strings parse leading blanks and a sign up to the first non-digit ("  -7 apples" gives -7). No
// digits gives 0. 4294967297 is 2^32+1 and keeps 1. Binary and numeric kinds take the first four
// bytes little-endian, ignoring extras. Multi-strings, links and resource lists give 0, not the
// default.
TEST_F(RenderSettingsTest, IntOfEachValueKind) {
  struct Case {
    Stored stored;
    int expected;
  } cases[] = {
      {{REG_SZ, LiteralBytes("12\0")}, 12},
      {{REG_SZ, LiteralBytes("  -7 apples\0")}, -7},
      {{REG_SZ, LiteralBytes("apples\0")}, 0},
      {{REG_SZ, LiteralBytes("4294967297\0")}, 1},  // wraps at 32 bits
      {{REG_EXPAND_SZ, LiteralBytes("40\0")}, 40},
      {{REG_BINARY, {5, 0, 0, 0}}, 5},
      {{REG_BINARY, {5, 0, 0, 0, 9, 9}}, 5},
      {{REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}}, -2},
      {{REG_DWORD_BIG_ENDIAN, {0, 0, 0, 9}}, 0x09000000},  // as stored, no byte swap
      {{REG_NONE, {3, 0, 0, 0}}, 3},
      {{REG_MULTI_SZ, LiteralBytes("34\0\0")}, 0},
      {{REG_LINK, {1, 0, 0, 0}}, 0},
      {{REG_RESOURCE_LIST, {1, 0, 0, 0}}, 0},
      // Types past 8 keep the kind of the default: a number.
      {{REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}, 0x04030201},
      {{kNoValue, kMissing}, 77},
  };
  // The default 77 differs from every stored result, so a 0 means the stored value was read, not
  // skipped.
  for (const Case& c : cases) {
    std::string name = c.stored.type == kNoValue ? "Missing" : Store(c.stored);
    EXPECT_EQ(c.expected, ReadRenderInt(name.c_str(), 77)) << name;
  }
}

// A DWORD is taken unsigned, so four 0xFF bytes give 4294967295.0 rather than -1. Text accepts a
// leading blank and an exponent. Unparsable text and a REG_MULTI_SZ both give 0.0.
TEST_F(RenderSettingsTest, DoubleOfEachValueKind) {
  struct Case {
    Stored stored;
    double expected;
  } cases[] = {
      {{REG_SZ, LiteralBytes("2.5\0")}, 2.5},
      {{REG_SZ, LiteralBytes(" -1e3\0")}, -1000.0},
      {{REG_SZ, LiteralBytes("none\0")}, 0.0},
      {{REG_DWORD, {3, 0, 0, 0}}, 3.0},
      {{REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}, 4294967295.0},  // unsigned
      {{REG_BINARY, {2, 0, 0, 0}}, 2.0},
      {{REG_MULTI_SZ, LiteralBytes("2.5\0\0")}, 0.0},
      {{kNoValue, kMissing}, 16384.0},
  };
  for (const Case& c : cases) {
    std::string name = c.stored.type == kNoValue ? "Missing" : Store(c.stored);
    EXPECT_DOUBLE_EQ(c.expected, ReadRenderDouble(name.c_str(), 16384.0)) << name;
  }
}

// A DWORD prints signed (0xFFFFFFFB gives "-5"). REG_BINARY 1 and 0 print as TRUE and FALSE.
// REG_NONE and resource lists print "<UNDEFINED>". An unterminated string is still read whole.
// %TEMP% is not expanded. A multi-string gives its first string. A missing value with a null
// default gives "".
TEST_F(RenderSettingsTest, TextOfEachValueKind) {
  struct Case {
    Stored stored;
    const char* defaultText;
    const char* expected;
  } cases[] = {
      {{REG_DWORD, {7, 0, 0, 0}}, nullptr, "7"},
      {{REG_DWORD, {0xFB, 0xFF, 0xFF, 0xFF}}, nullptr, "-5"},
      {{REG_BINARY, {1, 0, 0, 0}}, nullptr, "TRUE"},
      {{REG_BINARY, {0, 0, 0, 0}}, nullptr, "FALSE"},
      {{REG_NONE, {1, 0, 0, 0}}, nullptr, "<UNDEFINED>"},
      {{REG_RESOURCE_LIST, {1}}, nullptr, "<UNDEFINED>"},
      {{REG_SZ, LiteralBytes("c:\\images\0")}, nullptr, "c:\\images"},
      {{REG_SZ, LiteralBytes("no terminator")}, nullptr, "no terminator"},
      {{REG_EXPAND_SZ, LiteralBytes("%TEMP%\0")}, nullptr, "%TEMP%"},
      {{REG_MULTI_SZ, LiteralBytes("first\0second\0\0")}, nullptr, "first"},
      {{kNoValue, kMissing}, nullptr, ""},
      {{kNoValue, kMissing}, "fallback", "fallback"},
  };
  for (const Case& c : cases) {
    std::string name = c.stored.type == kNoValue ? "Missing" : Store(c.stored);
    // ReadRenderText returns a char*, so STREQ compares contents rather than pointers.
    EXPECT_STREQ(c.expected, ReadRenderText(name.c_str(), c.defaultText)) << name;
  }
}

// A text that memory runs out for at any allocation of the read is no
// answer: the read throws std::bad_alloc, and never gives the default or an
// empty text for a stored value, nor the stored text for a missing one.
TEST_F(RenderSettingsTest, ATextThatMemoryRunsOutForIsNoText) {
  const std::string stored = Store({REG_SZ, LiteralBytes("c:\\images\0")});
  for (const char* name : {stored.c_str(), "Missing"}) {
    // The answer without any shortage, used as the reference for every run that doesn't throw.
    const std::string expected = ReadRenderText(name, "fallback");
    long k = 0;
    // k rises until a run leaves the shortage unspent; each earlier k is a run in which the read
    // met the failing allocation.
    for (;; ++k) {
      vnf_test::AllocationShortage shortage(k);
      std::string read;
      const bool threw = shortage.Run([&] {
        try {
          read = ReadRenderText(name, "fallback");
          return false;
        } catch (const std::bad_alloc&) {
          return true;
        }
      });
      if (!shortage.Spent()) break;
      // A run that survives the shortage must still give exactly the unhindered answer.
      if (!threw) {
        EXPECT_EQ(read, expected) << name << ": allocation " << k << " fails";
      }
    }
    // k of 0 would mean the read never met a failing allocation, and nothing would have been
    // checked.
    EXPECT_GT(k, 0) << name;
  }
}

TEST_F(RenderSettingsTest, TextBufferIsSharedAndCutsLongTexts) {
  // 259 characters plus the terminator fill the buffer exactly; the 1000-character text comes back
  // cut to 259.
  std::string exact(259, 'e');
  std::string longer(1000, 'l');
  std::string exactName = Store({REG_SZ, std::vector<BYTE>(exact.begin(), exact.end() + 1)});
  std::string longName = Store({REG_SZ, std::vector<BYTE>(longer.begin(), longer.end())});  // no terminator
  char* first = ReadRenderText(exactName.c_str(), nullptr);
  EXPECT_EQ(exact, first);
  char* second = ReadRenderText(longName.c_str(), nullptr);
  // Both reads return the same buffer, so a returned pointer holds its text only until the next
  // text read, including ReadRegistryText.
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::string(259, 'l'), second);
  // The next call overwrites it.
  ReadRegistryText("HKEY_CURRENT_USER/Nowhere/Value", "other");
  EXPECT_STREQ("other", first);
}

TEST_F(RenderSettingsTest, FullPathsFindTheirRootWithoutRegardToCase) {
  std::string name = Store({REG_SZ, LiteralBytes("found\0")});
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {
      {"hkey_current_user/Software/Vexmoor Group/Varnel/Render/" + name, "found"},
      {"Hkey_Current_User\\software\\vexmoor group\\VARNEL/render\\" + name, "found"},
      {"HKEY_LOCAL_MACHINE/Software/Vexmoor Group/Varnel/Render/" + name, "default"},
      {"HKEY_NOWHERE/Software/Vexmoor Group/Varnel/Render/" + name, "default"},
      {"HKEY_CURRENT_USER", "default"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.expected, ReadRegistryText(c.path.c_str(), "default")) << c.path;
  // With one separator the value lies directly below the root.
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, "", "TopLevel", REG_SZ, LiteralBytes("top\0")));
  EXPECT_STREQ("top", ReadRegistryText("HKEY_CURRENT_USER/TopLevel", "default"));
}

// With nothing stored, each table setting read with its own reader and default returns that
// default; text settings read as empty.
TEST_F(RenderSettingsTest, MissingKeyGivesEveryDefaultAndReadingWritesNothing) {
  for (size_t i = 0; i < kRenderSettingCount; ++i) {
    const RenderSetting& s = kRenderSettings[i];
    switch (s.reader) {
      case RenderSettingReader::kFlag:
        EXPECT_EQ(s.defaultInt != 0, ReadRenderFlag(s.name, s.defaultInt) != 0) << s.name;
        break;
      case RenderSettingReader::kInt:
        EXPECT_EQ(RenderSettingDefault(s), ReadRenderInt(s.name, RenderSettingDefault(s))) << s.name;
        break;
      case RenderSettingReader::kDouble:
        EXPECT_EQ(s.defaultDouble, ReadRenderDouble(s.name, s.defaultDouble)) << s.name;
        break;
      case RenderSettingReader::kText:
        EXPECT_STREQ("", ReadRenderText(s.name, s.defaultText)) << s.name;
        break;
    }
  }
  // The reads created neither the key nor the sandbox's backing file.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software"));
  EXPECT_FALSE(sandbox_.FileExists());

  // Nor does reading missing values of a key that exists.
  Store({REG_DWORD, {1, 0, 0, 0}});
  // With the key present, reading absent values still leaves the backing file byte for byte the
  // same.
  std::string before = sandbox_.ReadFile();
  ReadRenderFlag("AbsentFlag", 1);
  ReadRenderDouble("AbsentDouble", 2.0);
  ReadRenderText("AbsentText", "x");
  EXPECT_EQ(before, sandbox_.ReadFile());
}

TEST_F(RenderSettingsTest, ReadOnlyKeyGivesTheDefaults) {
  std::string number = Store({REG_DWORD, {9, 0, 0, 0}});
  std::string text = Store({REG_SZ, LiteralBytes("stored\0")});
  // Once the key can't be opened for writing, every reader returns its default even for stored
  // values, and the value counts as not stored.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, kRenderKey, TRUE));
  EXPECT_EQ(4, ReadRenderInt(number.c_str(), 4));
  EXPECT_FALSE(ReadRenderFlag(number.c_str(), 0));
  EXPECT_DOUBLE_EQ(0.5, ReadRenderDouble(number.c_str(), 0.5));
  EXPECT_STREQ("fallback", ReadRenderText(text.c_str(), "fallback"));
  EXPECT_FALSE(IsRenderValueStored(number.c_str()));
  // Nor can the writer change it.
  EXPECT_EQ(0, WriteRenderDouble(number.c_str(), 3.0));
  StoredValue after = LoadValue(HKEY_CURRENT_USER, kRenderKey, number.c_str());
  EXPECT_EQ(std::vector<BYTE>({9, 0, 0, 0}), after.data);
}

// Numeric kinds keep their type and get the value cut toward zero: 1.5 gives 1, and -1.7 gives -1,
// stored as 0xFFFFFFFF. 258.9 gives 258 = 0x102, written as the four bytes {2,1,0,0}, replacing
// all eight. Big-endian values are written in little-endian order. String kinds and REG_NONE
// become REG_SZ with six decimals. A multi-string is left unchanged.
TEST_F(RenderSettingsTest, WriteRenderDoubleKeepsTheStoredKind) {
  struct Case {
    Stored stored;
    double value;
    Stored expected;
  } cases[] = {
      {{REG_DWORD, {5, 0, 0, 0}}, 1.5, {REG_DWORD, {1, 0, 0, 0}}},
      {{REG_DWORD, {5, 0, 0, 0}}, -1.7, {REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}},
      {{REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}}, 258.9, {REG_BINARY, {2, 1, 0, 0}}},
      {{REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}}, 2.0, {REG_DWORD_BIG_ENDIAN, {2, 0, 0, 0}}},
      {{REG_SZ, LiteralBytes("9.0\0")}, 2.25, {REG_SZ, LiteralBytes("2.250000\0")}},
      {{REG_EXPAND_SZ, LiteralBytes("9.0\0")}, 2.25, {REG_SZ, LiteralBytes("2.250000\0")}},
      {{REG_NONE, {}}, 4.0, {REG_SZ, LiteralBytes("4.000000\0")}},
      {{REG_MULTI_SZ, LiteralBytes("a\0\0")}, 4.0, {REG_MULTI_SZ, LiteralBytes("a\0\0")}},
  };
  for (const Case& c : cases) {
    std::string name = Store(c.stored);
    EXPECT_EQ(0, WriteRenderDouble(name.c_str(), c.value)) << name;
    StoredValue after = LoadValue(HKEY_CURRENT_USER, kRenderKey, name.c_str());
    EXPECT_EQ(c.expected.type, after.type) << name;
    EXPECT_EQ(c.expected.data, after.data) << name;
  }
}

// A missing key is created and the value is stored as REG_SZ text, which the double reader parses
// back.
TEST_F(RenderSettingsTest, WriteRenderDoubleCreatesAMissingKey) {
  ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kRenderKey));
  EXPECT_EQ(0, WriteRenderDouble("InputDeviceScale", 1.5));
  StoredValue stored = LoadValue(HKEY_CURRENT_USER, kRenderKey, "InputDeviceScale");
  ASSERT_TRUE(stored.exists);
  EXPECT_EQ(DWORD(REG_SZ), stored.type);
  EXPECT_EQ(LiteralBytes("1.500000\0"), stored.data);
  EXPECT_DOUBLE_EQ(1.5, ReadRenderDouble("InputDeviceScale", 1.0));
}

}  // namespace

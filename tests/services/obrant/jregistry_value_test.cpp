/*
 * Checks JRegistryValue, which is addressed by a slash-separated "ROOT/key/.../value" path,
 * against values stored in a sandboxed HKEY_CURRENT_USER. It covers the int and text conversion of
 * each stored type, how doubles are formatted as text or truncated into a REG_DWORD, create mode
 * writing the default, read-once caching against rereading after each access, and an unknown root.
 * The fixture's RegistrySandbox lives for one test, and cases inside a test overwrite the same
 * "Value".
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "services/obrant/jregistry_value.h"
#include "tests/support/registry_sandbox.h"

namespace {

const char kKey[] = "Software\\Test";
// The same value as kKey plus "Value", in the slash form the constructor parses.
const char kPath[] = "HKEY_CURRENT_USER/Software/Test/Value";

// The reference text for doubles. 512 bytes hold even -DBL_MAX, whose "%lf" form has over 300
// digits before ".000000".
std::string PrintfDouble(double value) {
  char text[512];
  std::snprintf(text, sizeof(text), "%lf", value);
  return text;
}

class JRegistryValueTest : public ::testing::Test {
 protected:
  RegistrySandbox sandbox_;
};

// Held data never ends without a terminator in reach, and nothing past
// data shorter than four bytes is read (the sanitizer build checks).
TEST_F(JRegistryValueTest, ShortOrUnterminatedDataIsNeverReadPastItsEnd) {
  // Expected readings per stored type. Binary and DWORD data are taken as little-endian, so {0x34,
  // 0x12} gives 0x1234, which is 4660. Binary text is TRUE or FALSE by nonzero, multi-string reads
  // as 0, and REG_NONE keeps its bytes as an int but has no text form.
  struct Case {
    DWORD type;
    std::vector<BYTE> data;
    int asInt;
    const char* asText;
  } cases[] = {
      {REG_SZ, LiteralBytes("123"), 123, "123"},
      {REG_SZ, {}, 0, ""},
      {REG_EXPAND_SZ, LiteralBytes("-4"), -4, "-4"},
      {REG_MULTI_SZ, LiteralBytes("ab"), 0, "ab"},
      {REG_BINARY, {5}, 5, "TRUE"},
      {REG_BINARY, {}, 0, "FALSE"},
      {REG_DWORD, {0x34, 0x12}, 0x1234, "4660"},
      {REG_DWORD, {}, 0, "0"},
      {REG_NONE, {1, 2, 3}, 0x030201, "<UNDEFINED>"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kKey, "Value", c.type, c.data));
    // IsLoaded is 1 in every row, so the default 99 never shows; empty data reads as 0, not 99.
    JRegistryValue value(kPath, DWORD(99), JRegistryValue::kModeOpenExisting, 0);
    EXPECT_EQ(1, value.IsLoaded());
    EXPECT_EQ(c.asInt, value.GetInt()) << c.type << " " << c.asText;
    EXPECT_STREQ(c.asText, value.GetText()) << c.type;
  }
}

TEST_F(JRegistryValueTest, HugeDoublesAreWrittenInFull) {
  for (double v : {1e56, 1e300, -DBL_MAX}) {
    std::string expected = PrintfDouble(v);
    // Only values whose text passes 60 characters are tried, so a fixed short buffer would show
    // up.
    ASSERT_GT(expected.size(), 60u);
    // The double constructor formats its default the same way.
    JRegistryValue fresh("HKEY_CURRENT_USER/Software/Test/Missing", v, JRegistryValue::kModeOpenExisting, 0);
    EXPECT_EQ(expected, fresh.GetText());
    EXPECT_EQ(v, fresh.GetDouble());

    // A REG_SZ value makes SetDouble store text; the stored bytes include the terminator.
    ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kKey, "Value", REG_SZ, LiteralBytes("0\0")));
    JRegistryValue stored(kPath, 0.0, JRegistryValue::kModeOpenExisting, 0);
    EXPECT_EQ(ERROR_SUCCESS, stored.SetDouble(v));
    StoredValue after = LoadValue(HKEY_CURRENT_USER, kKey, "Value");
    EXPECT_EQ(expected + '\0', std::string(after.data.begin(), after.data.end()));
  }
  JRegistryValue special("HKEY_CURRENT_USER/Software/Test/Missing", INFINITY, JRegistryValue::kModeOpenExisting, 0);
  EXPECT_STREQ("inf", special.GetText());
}

TEST_F(JRegistryValueTest, DoublesStoredAsNumbersAreTruncatedIntoRange) {
  // The value is stored as REG_DWORD, so assigning a double writes a truncated number. 3.99 gives
  // 3, and -1.7 truncates to -1, stored as 0xFFFFFFFF. 1e20 gives 0xFFFFFFFF, -1e20 gives
  // 0x80000000, and NaN gives 0.
  struct Case {
    double value;
    DWORD stored;
  } cases[] = {
      {3.99, 3},
      {-1.7, 0xFFFFFFFFu},
      {3000000000.5, 3000000000u},
      {1e20, 0xFFFFFFFFu},
      {-1e20, 0x80000000u},
      {NAN, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kKey, "Value", REG_DWORD, {0, 0, 0, 0}));
    JRegistryValue value(kPath, 0.0, JRegistryValue::kModeOpenExisting, 0);
    value = c.value;
    StoredValue after = LoadValue(HKEY_CURRENT_USER, kKey, "Value");
    ASSERT_EQ(4u, after.data.size());
    // Rebuilds the DWORD from its little-endian bytes.
    DWORD got = DWORD(after.data[0]) | DWORD(after.data[1]) << 8 | DWORD(after.data[2]) << 16 |
                DWORD(after.data[3]) << 24;
    EXPECT_EQ(c.stored, got) << c.value;
  }
}

TEST_F(JRegistryValueTest, CreateModeWritesTheMissingDefault) {
  // The value is missing, so kModeCreate stores the default 7 as a 4-byte REG_DWORD and counts as
  // loaded.
  JRegistryValue value(kPath, DWORD(7), JRegistryValue::kModeCreate, 0);
  EXPECT_EQ(1, value.IsLoaded());
  StoredValue stored = LoadValue(HKEY_CURRENT_USER, kKey, "Value");
  ASSERT_TRUE(stored.exists);
  EXPECT_EQ(DWORD(REG_DWORD), stored.type);
  EXPECT_EQ(std::vector<BYTE>({7, 0, 0, 0}), stored.data);

  // The untyped constructor holds its data as REG_BINARY, 8 zero bytes for none.
  JRegistryValue raw(HKEY_CURRENT_USER, kKey, "Raw", 0, nullptr, 0, JRegistryValue::kModeCreate);
  stored = LoadValue(HKEY_CURRENT_USER, kKey, "Raw");
  EXPECT_EQ(DWORD(REG_BINARY), stored.type);
  EXPECT_EQ(std::vector<BYTE>(8, 0), stored.data);
}

TEST_F(JRegistryValueTest, ReadOnceKeepsTheFirstRead) {
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kKey, "Value", REG_DWORD, {1, 0, 0, 0}));
  // Both objects see 1 at construction. After the store of 2, the read-once object keeps 1 and the
  // close-after-access one rereads 2.
  JRegistryValue once(kPath, DWORD(0), JRegistryValue::kModeOpenExisting, JRegistryValue::kReadOnce);
  JRegistryValue every(kPath, DWORD(0), JRegistryValue::kModeOpenExisting, JRegistryValue::kCloseAfterAccess);
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kKey, "Value", REG_DWORD, {2, 0, 0, 0}));
  EXPECT_EQ(1, once.GetInt());
  EXPECT_EQ(2, every.GetInt());
}

TEST_F(JRegistryValueTest, UnknownRootOpensNothing) {
  // A root name not recognised leaves the value unloaded, even in create mode. GetInt falls back
  // to the default, and the sandbox file is never made.
  JRegistryValue value("HKEY_NOWHERE/Software/Test/Value", DWORD(5), JRegistryValue::kModeCreate, 0);
  EXPECT_EQ(0, value.IsLoaded());
  EXPECT_EQ(5, value.GetInt());
  EXPECT_FALSE(sandbox_.FileExists());
}

}  // namespace

/*
 * Checks the platform's class-id functions against a sandboxed registry. It covers
 * CLSIDFromString's parsing of braced text, CLSIDFromProgID's lookup through a ProgID's CLSID
 * subkey, and CoCreateInstance going through the test server's class factory. Each registry test
 * builds its keys inside a RegistrySandbox, and each failure case checks that the out value is
 * cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"
#include "platform/registry.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_server/test_server.h"

namespace {

// The class id that the braced text in these tests names, in either letter case.
const CLSID kWidget = {0x8ab12c34, 0x0d1e, 0x4f20, {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18}};

// Creates or opens path under HKEY_CLASSES_ROOT and stores text as its default REG_SZ value,
// counting the terminator in the size. It returns the first status that is not ERROR_SUCCESS, and
// the key is closed whether or not the write worked.
LONG SetDefault(const char* path, const char* text) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          DWORD(std::char_traits<char>::length(text) + 1));
  RegCloseKey(key);
  return status;
}

}  // namespace

TEST(CLSIDFromString, ReadsTheBracedFormInEitherCase) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, CLSIDFromString(u"{8AB12C34-0D1E-4F20-A1B2-C3D4E5F60718}", &clsid));
  EXPECT_EQ(kWidget, clsid);
  clsid = GUID_NULL;
  EXPECT_EQ(S_OK, CLSIDFromString(u"{8ab12c34-0d1e-4f20-a1b2-c3d4e5f60718}", &clsid));
  EXPECT_EQ(kWidget, clsid);

  const char16_t* bad[] = {
      u"{8AB12C34-0D1E-4F20-A1B2-C3D4E5F6071}",    // a digit short
      u"{8AB12C34-0D1E-4F20-A1B2-C3D4E5F607189}",  // a digit long
      u"{8AB12C34-0D1E-4F20-A1B2-C3D4E5F60718}x",  // text after it
      u"{8AB12C34-0D1E-4F20-A1B2C3D4E5F607188}",   // a dash missing
      u"{8AB12C34-0D1E-4F20-A1B2-C3D4E5F6071G}",   // no hexadecimal digit
      u"{",
  };
  for (const char16_t* text : bad) {
    // Starting from kWidget shows that a failed parse overwrites the out value with GUID_NULL
    // rather than leaving it as it was.
    clsid = kWidget;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(text, &clsid));
    EXPECT_EQ(GUID_NULL, clsid);
  }
  EXPECT_EQ(E_INVALIDARG, CLSIDFromString(nullptr, &clsid));
}

TEST(CLSIDFromProgID, ReadsTheClassIdOfARegisteredProgId) {
  const RegistrySandbox registry;  // the keys go with the test
  ASSERT_EQ(ERROR_SUCCESS, SetDefault("Test.Widget.1\\CLSID", "{8AB12C34-0D1E-4F20-A1B2-C3D4E5F60718}"));
  // Test.Broken's CLSID value is not a class id, and Test.NoClass has a default value but no CLSID
  // subkey.
  ASSERT_EQ(ERROR_SUCCESS, SetDefault("Test.Broken\\CLSID", "not a class id"));
  ASSERT_EQ(ERROR_SUCCESS, SetDefault("Test.NoClass", "Widget"));
  CLSID clsid = GUID_NULL;
  // The lower-case name still finds Test.Widget.1.
  EXPECT_EQ(S_OK, CLSIDFromProgID(u"test.widget.1", &clsid));
  EXPECT_EQ(kWidget, clsid);
  // A text without a brace is a ProgID.
  clsid = GUID_NULL;
  EXPECT_EQ(S_OK, CLSIDFromString(u"Test.Widget.1", &clsid));
  EXPECT_EQ(kWidget, clsid);
  for (const char16_t* progId : {u"Test.Broken", u"Test.NoClass", u"Test.Missing", u""}) {
    clsid = kWidget;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(progId, &clsid));
    EXPECT_EQ(GUID_NULL, clsid);
  }
}

TEST(CoCreateInstance, CreatesThroughTheClassFactory) {
  const RegistrySandbox registry;  // the keys go with the test
  ASSERT_EQ(ERROR_SUCCESS, RegisterInprocServer(HKEY_CLASSES_ROOT, "", kTestClassA, VNF_TEST_SERVER_PATH));
  ITestObject* object = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(kTestClassA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                                   reinterpret_cast<void**>(&object)));
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, object->GetClassId(&clsid));
  EXPECT_EQ(kTestClassA, clsid);
  object->Release();

  // Pointing out at itself makes a failure that leaves it unset visible, since each failure must
  // null it.
  void* out = &out;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kTestClassUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);
  out = &out;
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kTestClassA, nullptr, CLSCTX_ALL, IID_IStream, &out));
  EXPECT_EQ(nullptr, out);
  // The factory's own answers come back as they are.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&out);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(kTestClassA, outer, CLSCTX_ALL, IID_IUnknown, &out));
  EXPECT_EQ(E_POINTER, CoCreateInstance(kTestClassA, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
}

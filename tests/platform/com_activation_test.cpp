#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_server/test_server.h"

namespace {

const std::string kServerPath = VNF_TEST_SERVER_PATH;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

LONG RegisterClassesRoot(REFCLSID clsid, const std::string& path) {
  return RegisterInprocServer(HKEY_CLASSES_ROOT, "", clsid, path);
}

// The test server's counts; all zero while it is not loaded.
TestServerCounts ServerCounts() {
  TestServerCounts counts{};
  if (HMODULE server = GetModuleHandleA("libvnf_test_server.so"))
    reinterpret_cast<TestServerGetCountsFunction>(GetProcAddress(server, "TestServerGetCounts"))(&counts);
  return counts;
}

}  // namespace

TEST(CoGetClassObject, LoadsTheServerRegisteredUnderClassesRoot) {
  const RegistrySandbox registry;  // the classes go with the test
  // Stored paths may differ in case from the file system.
  ASSERT_EQ(ERROR_SUCCESS, RegisterClassesRoot(kTestClassA, Upper(kServerPath)));
  ASSERT_EQ(ERROR_SUCCESS, RegisterClassesRoot(kTestClassB, kServerPath));

  // The server may be loaded and held already: CoGetClassObject keeps every
  // server it loads for the rest of the process.
  const TestServerCounts before = ServerCounts();
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK,
            CoGetClassObject(kTestClassA, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  ITestObject* object = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestObject, reinterpret_cast<void**>(&object)));
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, object->GetClassId(&clsid));
  EXPECT_EQ(kTestClassA, clsid);
  object->Release();
  factory->Release();

  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, CoGetClassObject(kTestClassB, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown)));
  unknown->Release();

  // The server stays loaded, held once for both classes.
  const HMODULE server = GetModuleHandleA("libvnf_test_server.so");
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(server, LoadLibraryA(kServerPath.c_str()));
  EXPECT_TRUE(FreeLibrary(server));
  EXPECT_EQ(server, GetModuleHandleA("libvnf_test_server.so"));
  const TestServerCounts after = ServerCounts();
  EXPECT_EQ(2, after.getClassObjectCalls - before.getClassObjectCalls);
  EXPECT_EQ(0, after.factoryReferences);
}

TEST(CoGetClassObject, Failures) {
  const RegistrySandbox registry;  // the classes go with the test
  const std::string missing = kServerPath + ".missing";
  const std::string notAServer = VNF_CLASS_REGISTRATION_PATH;
  const DWORD number = 7;
  const char unterminated[] = {'x', 'y'};
  ASSERT_EQ(ERROR_SUCCESS, RegisterClassesRoot(kTestClassA, missing));
  ASSERT_EQ(ERROR_SUCCESS, RegisterClassesRoot(kTestClassB, notAServer));
  ASSERT_EQ(ERROR_SUCCESS,
            SetInprocServerValue(HKEY_CLASSES_ROOT, "", kTestClassRegistered, &number, sizeof number, REG_DWORD));
  ASSERT_EQ(ERROR_SUCCESS,
            SetInprocServerValue(HKEY_CLASSES_ROOT, "", kTestClassUnknown, unterminated, sizeof unterminated));
  struct Case {
    const CLSID* clsid;
    DWORD clsctx;
    HRESULT expected;
  } cases[] = {
      {&kTestClassA, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {&kTestClassB, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {&kTestClassRegistered, CLSCTX_INPROC_SERVER, REGDB_E_READREGDB},
      // An unterminated text is read as "xy", a bare name that the linker's
      // search does not find.
      {&kTestClassUnknown, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {&GUID_NULL, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {&kTestClassA, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    void* object = &object;
    EXPECT_EQ(c.expected, CoGetClassObject(*c.clsid, c.clsctx, nullptr, IID_IUnknown, &object))
        << ClassIdText(*c.clsid);
    EXPECT_EQ(nullptr, object);
  }
  EXPECT_EQ(E_INVALIDARG, CoGetClassObject(kTestClassA, CLSCTX_ALL, nullptr, IID_IUnknown, nullptr));
}

// The in-process test server and the class-registration library that the
// class cache and COM activation tests load. The server also serves a
// style-library server (CLSID_DisplayStyleLibrary) and a graphic server
// (CLSID_GraphicServer) once a test registers it for them.
#pragma once

#include <string>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/text.h"

// Served by the test server.
constexpr CLSID kTestClassA = {0x5e0c1a01, 0x7d2b, 0x4c11, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
constexpr CLSID kTestClassB = {0x5e0c1a02, 0x7d2b, 0x4c11, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
// Registered under the machine key by the class-registration library.
constexpr CLSID kTestClassRegistered = {0x5e0c1a03, 0x7d2b, 0x4c11, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
// Served by nobody.
constexpr CLSID kTestClassUnknown = {0x5e0c1aff, 0x7d2b, 0x4c11, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff}};

// The server data that the test graphic server refuses to reset.
inline void* const kTestRefusedServerData = reinterpret_cast<void*>(uintptr_t(0x5EED));
// The server data whose reset makes the test graphic server release the
// handle that last called ServerCall18, as a server that drops its own
// reference while the handle is being destroyed would.
inline void* const kTestReleasingServerData = reinterpret_cast<void*>(uintptr_t(0x5EEE));

constexpr IID IID_ITestObject = {0x5e0c1b00, 0x7d2b, 0x4c11, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}};

// The one interface of the server's objects.
struct ITestObject : IUnknown {
  virtual HRESULT GetClassId(CLSID* clsid) = 0;
};

struct TestServerCounts {
  LONG getClassObjectCalls;  // DllGetClassObject calls that handed out a factory
  LONG createInstanceCalls;
  LONG serverLocks;        // LockServer(TRUE) less LockServer(FALSE)
  LONG factoryReferences;  // references on the factories
  LONG liveObjects;
  // What the last Release made on a reset of kTestReleasingServerData
  // returned; -1 before any.
  LONG releaseOnReset;
};

// The server's export "TestServerGetCounts".
typedef void (*TestServerGetCountsFunction)(TestServerCounts* counts);

// The product's machine version key, below HKEY_LOCAL_MACHINE.
constexpr const char* kTestMachineVersionKey = "SOFTWARE\\Vexmoor Group\\Varnel\\Version 11";
// Below HKEY_CURRENT_USER: the class-registration library counts its calls
// in the REG_DWORD "Calls" and leaves its own path in "Path".
constexpr const char* kTestRegistrationLogKey = "Software\\VNFacet Tests\\Class registration";

inline std::string ClassIdText(REFCLSID clsid) {
  OLECHAR wide[64];
  char text[64];
  StringFromGUID2(clsid, wide, 64);
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr);
  return text;
}

// Sets the default value of <prefix>CLSID\{clsid}\InProcServer32 below root
// to size bytes of data (a text with its terminator by default).
inline LONG SetInprocServerValue(HKEY root, const std::string& prefix, REFCLSID clsid, const void* data, DWORD size,
                                 DWORD type = REG_SZ) {
  const std::string path = prefix + "CLSID\\" + ClassIdText(clsid) + "\\InProcServer32";
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, "", 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return status;
}

inline LONG RegisterInprocServer(HKEY root, const std::string& prefix, REFCLSID clsid, const std::string& path) {
  return SetInprocServerValue(root, prefix, clsid, path.c_str(), DWORD(path.size() + 1));
}

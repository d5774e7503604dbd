// A class-registration library for the tests: it counts its calls, leaves its
// own path for the tests to see where it was loaded from, and registers
// kTestClassRegistered with the test server under the machine key.
#include <cstring>
#include <string>

#include "platform/module.h"
#include "platform/registry.h"
#include "tests/support/test_server/test_server.h"

namespace {

int g_addressInside;

void SetText(HKEY key, const char* name, const std::string& text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
}

}  // namespace

extern "C" void JRegisterVarnelClasses() {
  HKEY log = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kTestRegistrationLogKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &log,
                      nullptr) != ERROR_SUCCESS)
    return;
  DWORD calls = 0;
  DWORD size = sizeof calls;
  DWORD type = REG_NONE;
  if (RegQueryValueExA(log, "Calls", nullptr, &type, reinterpret_cast<BYTE*>(&calls), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    calls = 0;
  ++calls;
  RegSetValueExA(log, "Calls", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&calls), sizeof calls);

  HMODULE self = nullptr;
  char path[4096] = "";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<const char*>(&g_addressInside), &self))
    GetModuleFileNameA(self, path, sizeof path);
  SetText(log, "Path", path);
  RegCloseKey(log);

  const std::string serverKey =
      std::string(kTestMachineVersionKey) + "\\CLSID\\" + ClassIdText(kTestClassRegistered) + "\\InProcServer32";
  HKEY server = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, serverKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server,
                      nullptr) != ERROR_SUCCESS)
    return;
  SetText(server, "", VNF_TEST_SERVER_PATH);
  RegCloseKey(server);
}

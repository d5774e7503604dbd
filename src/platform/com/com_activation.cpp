// CoGetClassObject for in-process servers registered under HKEY_CLASSES_ROOT.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/com_object.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Holds, under its mutex, the set of server modules kept loaded for the life of the process.
struct ServerModules {
  std::mutex mutex;
  std::set<HMODULE> loaded;
};

ServerModules& Servers() {
  // Allocated on first use and never deleted.
  static ServerModules* servers = new ServerModules;
  return *servers;
}

// Keeps one load of a server for the process; a second load of the same
// module is given back at once.
void HoldServer(HMODULE module) {
  bool held;
  {
    ServerModules& servers = Servers();
    std::lock_guard<std::mutex> lock(servers.mutex);
    // insert reports false when the module is already in the set; that call's extra load is then
    // released, so the set holds one load per module.
    held = !servers.loaded.insert(module).second;
  }
  // FreeLibrary runs after the lock is released.
  if (held) FreeLibrary(module);
}

HRESULT ReadInprocServerPath(REFCLSID clsid, std::string* path) {
  // Sixty-four characters leaves room for the 38-character braced class id and its terminator.
  OLECHAR wide[64];
  char text[64];
  if (StringFromGUID2(clsid, wide, 64) == 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr) == 0)
    return REGDB_E_CLASSNOTREG;
  const std::string keyPath = std::string("CLSID\\") + text + "\\InprocServer32";
  HKEY key = nullptr;
  // A shortage is no class that is not registered.
  const LONG opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (opened == ERROR_NOT_ENOUGH_MEMORY) return E_OUTOFMEMORY;
  if (opened != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first query only sizes the value; its data is read by the second query, and only when it
  // is REG_SZ.
  LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
  // One byte more than the value, for a stored text that lacks its terminator.
  std::vector<BYTE> data(size_t(size) + 1, 0);
  if (status == ERROR_SUCCESS && type == REG_SZ)
    status = RegQueryValueExA(key, nullptr, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status == ERROR_NOT_ENOUGH_MEMORY) return E_OUTOFMEMORY;
  // A missing default value is treated like a missing key: the class is not registered.
  if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (status != ERROR_SUCCESS || type != REG_SZ) return REGDB_E_READREGDB;
  data[size] = 0;
  path->assign(reinterpret_cast<const char*>(data.data()));
  // An empty server path counts as no registration rather than as an unreadable value.
  return path->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, COSERVERINFO*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // Only in-process servers are supported, so any context without CLSCTX_INPROC_SERVER is reported
  // as not registered.
  if ((clsctx & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::string path;
  const HRESULT hr = ReadInprocServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  // LOAD_WITH_ALTERED_SEARCH_PATH searches for the server's own dependencies from the server's
  // directory.
  const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  // The module is held before its export is looked up, so even a server without DllGetClassObject
  // stays loaded.
  HoldServer(module);
  const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsctx, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ComRef<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  // The output is reset on failure because CreateInstance may have left a value in it.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

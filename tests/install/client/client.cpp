// A client of the installed module, which it links: it registers the module,
// checks that the names a client uses for it ("VNFacet.dll", the registered
// path) lead to the module it is linked with, and opens a document through a
// reader that CoCreateInstance made. It prints what it found and what Open
// gave: the bundled sample's body count, or the failing HRESULT.
#include <cstdio>
#include <string>

#include "platform/automation.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "server/ifacet_reader.h"
#include "server/module_exports.h"

namespace {

// The module that holds an object's code: that of its vtable. (A class
// factory's code is the platform's, a reader's the module's.)
HMODULE ModuleOf(IUnknown* object) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     *reinterpret_cast<const char* const*>(object), &module);
  return module;
}

std::string InprocServerPath(REFCLSID clsid) {
  OLECHAR wide[64];
  char text[64];
  if (StringFromGUID2(clsid, wide, 64) == 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr) == 0)
    return std::string();
  HKEY key = nullptr;
  const std::string path = std::string("CLSID\\") + text + "\\InprocServer32";
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::string();
  char value[4096] = {};
  DWORD type = REG_NONE, size = sizeof value - 1;
  const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

const char* Verdict(HMODULE module, HMODULE linked) {
  return module == nullptr ? "not found" : module == linked ? "the linked module" : "another module";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::u16string path;
  for (const char* c = argv[1]; *c != 0; ++c) path += char16_t(static_cast<unsigned char>(*c));

  // A reader straight from the linked module, whose code tells that module.
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(CLSID_FacetReader, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IFacetReader* direct = nullptr;
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IFacetReader, reinterpret_cast<void**>(&direct));
  if (factory != nullptr) factory->Release();
  const HMODULE linked = direct != nullptr ? ModuleOf(direct) : nullptr;
  if (direct != nullptr) direct->Release();
  std::printf("VNFacet.dll: %s\n", Verdict(GetModuleHandleA("VNFacet.dll"), linked));

  if (SUCCEEDED(hr)) hr = DllRegisterServer();
  std::printf("InprocServer32: %s\n", InprocServerPath(CLSID_FacetReader).c_str());
  IFacetReader* reader = nullptr;
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_FacetReader, nullptr, CLSCTX_INPROC_SERVER, IID_IFacetReader,
                          reinterpret_cast<void**>(&reader));
  std::printf("Server: %s\n", Verdict(reader != nullptr ? ModuleOf(reader) : nullptr, linked));

  LONG bodies = -1;
  if (SUCCEEDED(hr)) {
    BSTR name = SysAllocString(path.c_str());
    hr = reader->Open(name);
    SysFreeString(name);
    if (SUCCEEDED(hr)) reader->get_BodyCount(&bodies);
    reader->Release();
  }
  std::printf("Open: 0x%08X, bodies: %d\n", unsigned(hr), int(bodies));
  return SUCCEEDED(hr) ? 0 : 1;
}

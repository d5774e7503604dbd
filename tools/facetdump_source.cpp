/*
 * Chooses where the reader and style library objects come from. By default they come from the
 * DllGetClassObject linked into the program; after UseModuleFile succeeds, they come from the one
 * a loaded module exports. CreateReader and CreateStyleLibrary both get a class factory through
 * g_getClassObject and create the object from it. RegisterModule loads a module only for as long
 * as its DllRegisterServer call takes.
 */
#include "facetdump_source.h"

#include <cstdlib>

#include "platform/com_ref.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "server/module_exports.h"

namespace {

// UseModuleFile replaces this, and every later Create uses whichever function it holds.
LPFNGETCLASSOBJECT g_getClassObject = DllGetClassObject;

HMODULE LoadModule(const char* path, HRESULT* hr) {
  const HMODULE module = LoadLibraryA(path);
  *hr = module != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  return module;
}

template <class Interface>
HRESULT Create(REFCLSID clsid, REFIID iid, Interface** object) {
  ComRef<IClassFactory> factory;
  const HRESULT hr = g_getClassObject(clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object));
}

}  // namespace

const char* ModuleFile() {
  const char* path = std::getenv("VNFACET_MODULE");
  // An unset or empty variable falls back to VNFacet.dll.
  return path != nullptr && path[0] != 0 ? path : "VNFacet.dll";
}

HRESULT UseModuleFile(const char* path, const char** missing) {
  *missing = nullptr;
  HRESULT hr = S_OK;
  const HMODULE module = LoadModule(path, &hr);
  if (module == nullptr) return hr;
  const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    *missing = "DllGetClassObject";
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // The module is not freed here, since the stored function must stay callable.
  g_getClassObject = getClassObject;
  return S_OK;
}

HRESULT CreateReader(IFacetReader** reader) { return Create(CLSID_FacetReader, IID_IFacetReader, reader); }

HRESULT CreateStyleLibrary(IStyleLibrary** library) {
  return Create(CLSID_StyleLibrary, IID_IStyleLibrary, library);
}

HRESULT RegisterModule(const char* path, bool* loaded, const char** missing) {
  *missing = nullptr;
  HRESULT hr = S_OK;
  const HMODULE module = LoadModule(path, &hr);
  *loaded = module != nullptr;
  if (module == nullptr) return hr;
  const auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  if (registerServer == nullptr) *missing = "DllRegisterServer";
  // Without the export, the result is the last error that GetProcAddress left.
  hr = registerServer != nullptr ? registerServer() : HRESULT_FROM_WIN32(GetLastError());
  FreeLibrary(module);
  return hr;
}

#include "facetdump_source.h"

#include "platform/com_object.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "server/facet_reader.h"
#include "server/style_library.h"

namespace {

LPFNGETCLASSOBJECT g_getClassObject = nullptr;

HMODULE LoadModule(const char* path, HRESULT* hr) {
  const HMODULE module = LoadLibraryA(path);
  *hr = module != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  return module;
}

template <class Interface>
HRESULT CreateFromModule(REFCLSID clsid, REFIID iid, Interface** object) {
  ComRef<IClassFactory> factory;
  const HRESULT hr = g_getClassObject(clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object));
}

}  // namespace

HRESULT UseModule(const char* path) {
  HRESULT hr = S_OK;
  const HMODULE module = LoadModule(path, &hr);
  if (module == nullptr) return hr;
  g_getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  return g_getClassObject != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

bool UsingModule() { return g_getClassObject != nullptr; }

HRESULT CreateReader(IFacetReader** reader) {
  if (UsingModule()) return CreateFromModule(CLSID_FacetReader, IID_IFacetReader, reader);
  *reader = new ComObject<FacetReader>;
  (*reader)->AddRef();
  return S_OK;
}

HRESULT CreateStyleLibrary(IStyleLibrary** library) {
  if (UsingModule()) return CreateFromModule(CLSID_StyleLibrary, IID_IStyleLibrary, library);
  *library = new ComObject<StyleLibrary>;
  (*library)->AddRef();
  return S_OK;
}

HRESULT RegisterModule(const char* path) {
  HRESULT hr = S_OK;
  const HMODULE module = LoadModule(path, &hr);
  if (module == nullptr) return hr;
  const auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  hr = registerServer != nullptr ? registerServer() : HRESULT_FROM_WIN32(GetLastError());
  FreeLibrary(module);
  return hr;
}

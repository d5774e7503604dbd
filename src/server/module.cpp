// The module's entry: its load-time start-up and unload teardown, and the
// four exports of an in-process server, which are all it exports (the
// version script module.map). Each export runs with the module's state
// current.
#include "platform/module.h"
#include "platform/resources.h"
#include "server/module_app.h"
#include "server/module_exports.h"
#include "server/module_resources.h"
#include "services/obrant/startup.h"

#define VNF_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HMODULE ThisModule() {
  static const char kAnchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &kAnchor,
                     &module);
  return module;
}

// The resources first, since the application's start finds the type
// library and scripts through them; then the services' start-up; then the
// application object's InitInstance, as the framework's entry runs it after
// the static objects.
__attribute__((constructor)) void ModuleLoad() {
  const HMODULE self = ThisModule();
  RegisterModuleResources(self, &ModuleResources());
  StartServices();
  StartModuleApplication(VNFacetModuleState(), self, &VNFacetApp());
}

__attribute__((destructor)) void ModuleUnload() {
  const HMODULE self = VNFacetModuleState()->instance;
  StopModuleApplication(VNFacetModuleState());
  StopServices();
  UnregisterModuleResources(self);
}

}  // namespace

VNF_MODULE_EXPORT HRESULT DllCanUnloadNow() {
  const ModuleStateScope state(VNFacetModuleState());
  return VNFacetModule().GetLockCount() == 0 ? S_OK : S_FALSE;
}

VNF_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  const ModuleStateScope state(VNFacetModuleState());
  return VNFacetModule().GetClassObject(rclsid, riid, ppv);
}

VNF_MODULE_EXPORT HRESULT DllRegisterServer() {
  const ModuleStateScope state(VNFacetModuleState());
  const HRESULT hr = VNFacetModule().RegisterClasses();
  if (FAILED(hr)) return hr;
  return VNFacetModule().RegisterTypeLibrary();
}

VNF_MODULE_EXPORT HRESULT DllUnregisterServer() {
  const ModuleStateScope state(VNFacetModuleState());
  VNFacetModule().UnregisterClasses();
  return VNFacetModule().UnregisterTypeLibrary();
}

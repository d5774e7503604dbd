// The module's entry: its start-up at load and at the first export that
// needs it, its teardown at unload, and the four exports of an in-process
// server, which are all it exports (the version script module.map). Each
// export runs with the module's state current.
#include "platform/exception.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "server/module_app.h"
#include "server/module_exports.h"
#include "server/module_resources.h"
#include "services/obrant/startup.h"
#include "services/obrant/static_critical_section.h"

#define VNF_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HMODULE ThisModule() {
  static const char kAnchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &kAnchor,
                     &module);
  return module;
}

HMODULE g_self = nullptr;
bool g_resourcesRegistered = false;
// Set, under the start lock, once the start below has run in full.
bool g_started = false;
struct StartLockTag {};

// Registers the resources unless they are: TRUE once they are. The table is
// built at its first use, which a shortage leaves for the next.
BOOL RegisterResources() {
  if (!g_resourcesRegistered)
    g_resourcesRegistered =
        GuardAllocation<BOOL>(FALSE, [] { return RegisterModuleResources(g_self, &ModuleResources()); }) != FALSE;
  return g_resourcesRegistered ? TRUE : FALSE;
}

// The resources alone at load: they are copied from the module's own
// tables, and a host may read them before its first call. A load that
// cannot register them leaves it to that call.
__attribute__((constructor)) void ModuleLoad() {
  g_self = ThisModule();
  RegisterResources();
}

// The services' start-up and the application object's InitInstance, which
// the framework's entry runs after the static objects, run at the first
// export that needs them rather than at load: the dynamic linker has no way
// to answer a failure of a constructor, and a shortage there would end the
// host. Here a shortage answers E_OUTOFMEMORY with nothing left started, and
// the next call starts again.
HRESULT StartModule() {
  const CriticalSectionLock lock(ProcessLifetimeCriticalSection<StartLockTag>());
  if (g_started) return S_OK;
  if (!RegisterResources()) return E_OUTOFMEMORY;
  const HRESULT hr = TryStartServices();
  if (FAILED(hr)) return hr;
  // Only the COM module's tables can fail InitInstance, for want of memory.
  if (!StartModuleApplication(VNFacetModuleState(), g_self, &VNFacetApp())) {
    StopModuleApplication(VNFacetModuleState());
    StopServices();
    return E_OUTOFMEMORY;
  }
  g_started = true;
  return S_OK;
}

__attribute__((destructor)) void ModuleUnload() {
  if (g_started) {
    StopModuleApplication(VNFacetModuleState());
    StopServices();
    g_started = false;
  }
  if (g_resourcesRegistered) UnregisterModuleResources(g_self);
  g_resourcesRegistered = false;
}

}  // namespace

// Needs no start: before it nothing holds the module.
VNF_MODULE_EXPORT HRESULT DllCanUnloadNow() {
  const ModuleStateScope state(VNFacetModuleState());
  return VNFacetModule().GetLockCount() == 0 ? S_OK : S_FALSE;
}

VNF_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  const HRESULT started = ppv != nullptr ? StartModule() : S_OK;
  if (FAILED(started)) {
    *ppv = nullptr;
    return started;
  }
  const ModuleStateScope state(VNFacetModuleState());
  return VNFacetModule().GetClassObject(rclsid, riid, ppv);
}

VNF_MODULE_EXPORT HRESULT DllRegisterServer() {
  const HRESULT started = StartModule();
  if (FAILED(started)) return started;
  const ModuleStateScope state(VNFacetModuleState());
  const HRESULT hr = VNFacetModule().RegisterClasses();
  if (FAILED(hr)) return hr;
  return VNFacetModule().RegisterTypeLibrary();
}

VNF_MODULE_EXPORT HRESULT DllUnregisterServer() {
  const HRESULT started = StartModule();
  if (FAILED(started)) return started;
  const ModuleStateScope state(VNFacetModuleState());
  VNFacetModule().UnregisterClasses();
  return VNFacetModule().UnregisterTypeLibrary();
}

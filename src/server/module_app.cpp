#include "server/module_app.h"

#include "server/object_map.h"
#include "server/vnfacet_ids.h"

namespace {

// Built before any start-up code runs (constant initialisation), so the
// objects that lock the module find it whenever they are made.
ComModule g_module;
ModuleState g_state = {nullptr, nullptr};
ModuleApp g_app;
RegisteredTypeInfo g_facetReaderTypeInfo(LIBID_VNFACETLib, 1, 0, 0x409, IID_IFacetReader);
RegisteredTypeInfo g_styleLibraryTypeInfo(LIBID_VNFACETLib, 1, 0, 0x409, IID_IStyleLibrary);

}  // namespace

ComModule& VNFacetModule() { return g_module; }

ModuleState* VNFacetModuleState() { return &g_state; }

ModuleApp& VNFacetApp() { return g_app; }

RegisteredTypeInfo& FacetReaderTypeInfo() { return g_facetReaderTypeInfo; }

RegisteredTypeInfo& StyleLibraryTypeInfo() { return g_styleLibraryTypeInfo; }

BOOL ModuleApp::InitInstance() {
  if (FAILED(g_module.Init(ObjectMap, CurrentModuleState()->instance, &LIBID_VNFACETLib))) return FALSE;
  return ApplicationObject::InitInstance();
}

int ModuleApp::ExitInstance() {
  g_module.Term();
  g_facetReaderTypeInfo.Clear();
  g_styleLibraryTypeInfo.Clear();
  return ApplicationObject::ExitInstance();
}

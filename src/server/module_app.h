// The module's application object and the objects it sets up: the COM
// module that serves the object map, and the module state that every export
// and interface method makes current.
#pragma once

#include "platform/com_dispatch.h"
#include "platform/com_module.h"
#include "platform/module_state.h"

// Holds no data of its own. InitInstance initialises the COM module with
// ObjectMap, the module's instance handle and LIBID_VNFACETLib;
// ExitInstance terminates it, releasing the cached class objects.
class ModuleApp final : public ApplicationObject {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;
};

// The type information of the two interfaces, kept until the module's
// teardown.
RegisteredTypeInfo& FacetReaderTypeInfo();
RegisteredTypeInfo& StyleLibraryTypeInfo();

ComModule& VNFacetModule();
ModuleState* VNFacetModuleState();
ModuleApp& VNFacetApp();

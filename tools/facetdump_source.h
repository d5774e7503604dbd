// Where facetdump gets its reader and style library: made from the server
// code it links (the default), or from the module, loaded at run time and
// asked through its DllGetClassObject, as any in-process client asks it.
#pragma once

#include "platform/win_types.h"
#include "server/ifacet_reader.h"
#include "server/istyle_library.h"

// Loads the module at path and takes its objects from then on: S_OK, or the
// failing HRESULT (the module does not load, or has no DllGetClassObject).
HRESULT UseModule(const char* path);
bool UsingModule();

// A new object with one reference for the caller.
HRESULT CreateReader(IFacetReader** reader);
HRESULT CreateStyleLibrary(IStyleLibrary** library);

// Loads the module at path and calls its DllRegisterServer: the classes'
// ProgIDs, class keys and type library go to the registry file.
HRESULT RegisterModule(const char* path);

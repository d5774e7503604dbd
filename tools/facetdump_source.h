// Where facetdump gets its reader and style library: from the module it is
// linked with (its DllGetClassObject), or, after UseModuleFile, from a module
// file loaded at run time and asked through the DllGetClassObject that
// GetProcAddress finds, as a client that does not link the module asks it.
#pragma once

#include "platform/win_types.h"
#include "server/ifacet_reader.h"
#include "server/istyle_library.h"

// The module file that --module and --register load: $VNFACET_MODULE, else
// "VNFacet.dll", which names the module this program is linked with.
const char* ModuleFile();

// Loads the module file at path and takes the objects from it from then on:
// S_OK, or the failing HRESULT (it does not load, or has no DllGetClassObject).
// *missing receives the entry point that the module lacks, NULL when it
// lacks none.
HRESULT UseModuleFile(const char* path, const char** missing);

// A new object with one reference for the caller.
HRESULT CreateReader(IFacetReader** reader);
HRESULT CreateStyleLibrary(IStyleLibrary** library);

// Loads the module file at path and calls its DllRegisterServer: the
// classes' ProgIDs, class keys and type library go to the registry file.
// *missing as for UseModuleFile; *loaded tells whether the module loaded.
HRESULT RegisterModule(const char* path, bool* loaded, const char** missing);

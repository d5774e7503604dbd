// Why --module or --register could not use a module file or write the
// registry file. The system's texts say only what kind of error it was
// ("is not a valid Win32 application", "could not be written"); facetdump
// looks at the files themselves to tell the user which file and why, as it
// does for a document that does not open (facetdump_reason.h).
#pragma once

#include <string>

// The reason found for a module that LoadLibraryA did not load from path
// (UTF-8, as $VNFACET_MODULE gives it): "no such file", "not a regular
// file: a folder", "not a shared library: ...", ...
std::string ModuleFileReason(const char* path);

// The registry file and, when one is found, what keeps it from being
// written: "the registry file '/r/registry.txt': its folder '/r' does not
// exist"; "" when the registry lives in memory only.
std::string RegistryFileReason();

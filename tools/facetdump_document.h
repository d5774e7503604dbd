// The document part of facetdump: every body of a document with its id,
// styles, faces, strips and vertex counts, the styles, and a summary line.
#pragma once

#include <vector>

#include "platform/win_types.h"

struct DumpOptions {
  bool vertices = false;       // every vertex's position, normal and parameters
  bool time = false;           // the time taken, on the error output
  std::vector<ULONG> styles;   // styles to show beside those the bodies use
};

// Prints the document at path (UTF-8, as the command line has it) and
// returns the exit code of the process. A failing call is reported with its
// HRESULT and text on the error output, a failing Open also with the reason
// found in the file, and gives 1.
int DumpDocument(const char* path, const DumpOptions& options);

// The document part of facetdump: every body of a document with its styles,
// faces, strips and vertex counts, the styles they use, and a summary line.
#pragma once

// Prints the document at path (UTF-8, as the command line has it), with
// every vertex's position, normal and texture parameters when vertices is
// set; returns the exit code of the process. A failing call is reported with
// its HRESULT and text on the error output, and gives 1.
int DumpDocument(const char* path, bool vertices);

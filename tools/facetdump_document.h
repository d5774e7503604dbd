// The document part of facetdump: the bodies of a document and their ids.
#pragma once

// Prints the bodies of the document at path (UTF-8, as the command line has
// it) with their ids; returns the exit code of the process.
int DumpDocument(const char* path);

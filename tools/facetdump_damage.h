// Which part of a damaged document the library could not read. A document
// can open as a compound file and still be damaged: a file cut short keeps
// its header and loses the streams or the directory entries at its end.
// facetdump then walks what the reader and the style library read, as they
// read it, and names the first part whose lookup, listing or read fails for
// damage rather than for absence.
#pragma once

#include <string>

#include "platform/storage.h"

// "" when every part the library reads can be read; else "<path> cannot be
// read: <result>", the path of the part from the document's root
// ("Display/Cache205/L0-T1").
std::string DamagedPart(IStorage* root);

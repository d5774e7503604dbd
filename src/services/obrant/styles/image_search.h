// The search for an image file that a texture record names but that cannot be
// opened where the record says: by file name, in the folders of the
// "SearchPath" and "ImagePath" render settings, then below the host program's
// installation, then along the system's search path.
#pragma once

#include "platform/win_types.h"

// On success out holds the path found, with '\' separators, and the result
// is its length; 0 when nothing was found (out then holds an empty text) or
// name is NULL.
DWORD FindImageFile(const char* name, DWORD size, char* out);

// Looks for name in folder and then, depth first in the order the folders are
// listed, below it; the first file found wins. A folder reached a second time
// (through a link) is not entered again. The path found is folder + "/" +
// name; with out NULL or size 0 only its length is reported. A path that
// does not fit out, or passes the 260-character limit of a path, is not
// taken. The length of the path found, or 0 (out then holds an empty text).
DWORD SearchFolderTree(const char* folder, const char* name, DWORD size, char* out);

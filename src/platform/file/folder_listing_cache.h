// Inside the platform layer only: the folder listings that a thread keeps
// between BeginFolderListingCache and EndFolderListingCache (file_system.h).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace vnplatform {

struct FolderListing {
  // False when the folder could not be opened.
  bool listed = false;
  // The names as the folder gives them, "." and ".." included.
  std::vector<std::string> names;
  // The entry that a lookup without regard to ASCII case finds, by the name
  // folded to upper case (FindFolderEntry's rule); made at the first lookup.
  bool indexed = false;
  std::unordered_map<std::string, std::string> byFoldedName;
  // FindFirstFileA's entries of every name, in its order; made at its first
  // call on the folder.
  bool entriesMade = false;
  std::vector<WIN32_FIND_DATAA> entries;
};

// The names of folder (an absolute path, "" for the root) as readdir gives
// them; false when the folder cannot be opened.
bool ReadFolderNames(const std::string& folder, std::vector<std::string>* names);

// The listing of folder held by the calling thread's cache, read into it at
// the first call; NULL when the thread holds no cache.
FolderListing* CachedFolderListing(const std::string& folder);

}  // namespace vnplatform

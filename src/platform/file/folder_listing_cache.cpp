#include "platform/file/folder_listing_cache.h"

#include <dirent.h>

#include <map>
#include <new>

namespace vnplatform {
namespace {

struct FolderListingCache {
  std::map<std::string, FolderListing> folders;
};

// Constant-initialised: a thread that never opens a cache pays nothing.
thread_local int t_depth = 0;
thread_local FolderListingCache* t_cache = nullptr;

}  // namespace

bool ReadFolderNames(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return false;
  // A name that memory runs out for throws: the folder is closed all the same.
  try {
    while (const dirent* entry = readdir(dir)) names->push_back(entry->d_name);
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  return true;
}

FolderListing* CachedFolderListing(const std::string& folder) {
  if (t_cache == nullptr) return nullptr;
  auto found = t_cache->folders.find(folder);
  if (found != t_cache->folders.end()) return &found->second;
  FolderListing& listing = t_cache->folders[folder];
  try {
    listing.listed = ReadFolderNames(folder, &listing.names);
  } catch (...) {
    // A listing cut short by a shortage is no listing of the folder.
    t_cache->folders.erase(folder);
    throw;
  }
  return &listing;
}

}  // namespace vnplatform

void BeginFolderListingCache() {
  // Without room for the cache the calls read their folders as they always
  // do.
  if (vnplatform::t_depth++ == 0) vnplatform::t_cache = new (std::nothrow) vnplatform::FolderListingCache;
}

void EndFolderListingCache() {
  if (vnplatform::t_depth == 0 || --vnplatform::t_depth != 0) return;
  delete vnplatform::t_cache;
  vnplatform::t_cache = nullptr;
}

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
  while (const dirent* entry = readdir(dir)) names->push_back(entry->d_name);
  closedir(dir);
  return true;
}

FolderListing* CachedFolderListing(const std::string& folder) {
  if (t_cache == nullptr) return nullptr;
  auto found = t_cache->folders.find(folder);
  if (found != t_cache->folders.end()) return &found->second;
  FolderListing& listing = t_cache->folders[folder];
  listing.listed = ReadFolderNames(folder, &listing.names);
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

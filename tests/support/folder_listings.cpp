#include "tests/support/folder_listings.h"

#include <dirent.h>
#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex g_lock;
std::map<std::string, int>* g_counts = nullptr;

using OpenDirectory = DIR* (*)(const char*);

}  // namespace

// Stands in for the C library's opendir in this program (the definition in
// the program comes first for every library it loads) and passes the call
// on to the next definition.
extern "C" DIR* opendir(const char* name) {
  static const OpenDirectory next = reinterpret_cast<OpenDirectory>(dlsym(RTLD_NEXT, "opendir"));
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_counts != nullptr) ++(*g_counts)[name];
  }
  return next(name);
}

namespace vnf_test {

FolderListings::FolderListings() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_counts = new std::map<std::string, int>;
}

FolderListings::~FolderListings() {
  std::lock_guard<std::mutex> hold(g_lock);
  delete g_counts;
  g_counts = nullptr;
}

std::map<std::string, int> FolderListings::ByFolder() const {
  std::lock_guard<std::mutex> hold(g_lock);
  return *g_counts;
}

int FolderListings::Total() const {
  int total = 0;
  for (const auto& folder : ByFolder()) total += folder.second;
  return total;
}

int FolderListings::MostOfOneFolder() const {
  int most = 0;
  for (const auto& folder : ByFolder())
    if (folder.second > most) most = folder.second;
  return most;
}

}  // namespace vnf_test

#include "tests/support/file_lookups.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::map<std::string, int>* g_counts = nullptr;
// Whether a counter lives: checked before the lock, so that a program
// without one pays a load per call.
std::atomic<bool> g_counting{false};

using StatCall = int (*)(const char*, struct stat*);

}  // namespace

// Stands in for the C library's stat in this program (the definition in the
// program comes first for every library it loads) and passes the call on to
// the next definition.
extern "C" int stat(const char* path, struct stat* status) noexcept {
  static const StatCall next = reinterpret_cast<StatCall>(dlsym(RTLD_NEXT, "stat"));
  if (g_counting.load(std::memory_order_acquire)) {
    const char* slash = std::strrchr(path, '/');
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_counts != nullptr) ++(*g_counts)[slash != nullptr ? slash + 1 : path];
  }
  return next(path, status);
}

namespace vnf_test {

FileLookups::FileLookups() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_counts = new std::map<std::string, int>;
  g_counting.store(true, std::memory_order_release);
}

FileLookups::~FileLookups() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_counting.store(false, std::memory_order_release);
  delete g_counts;
  g_counts = nullptr;
}

int FileLookups::Of(const std::string& name) const {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto found = g_counts->find(name);
  return found != g_counts->end() ? found->second : 0;
}

}  // namespace vnf_test

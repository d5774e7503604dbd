#include "platform/storage/table_memory.h"

#include <cstdint>
#include <mutex>

namespace cfb {

namespace {

// Smaller blocks come from the heap's free lists again without fresh pages.
constexpr size_t kKeptFrom = 64 * 1024;
// Enough for the tables of a document of a few hundred MB.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kKeptBytes = 4 * 1024 * 1024;
// A large block's size is stored before it, where its alignment keeps room.
constexpr size_t kHeader = 64;

struct KeptBlock {
  void* base;
  size_t bytes;
};

std::mutex g_keptMutex;  // guards g_kept and g_keptBytes
KeptBlock g_kept[kKeptBlocks];
size_t g_keptBytes = 0;

// The smallest kept block of at least bytes and at most twice that, taken
// out of the kept ones; nullptr when there is none.
void* TakeKept(size_t bytes) {
  std::lock_guard<std::mutex> lock(g_keptMutex);
  KeptBlock* best = nullptr;
  for (KeptBlock& kept : g_kept) {
    if (kept.base == nullptr || kept.bytes < bytes || kept.bytes / 2 > bytes) continue;
    if (best == nullptr || kept.bytes < best->bytes) best = &kept;
  }
  if (best == nullptr) return nullptr;
  void* base = best->base;
  g_keptBytes -= best->bytes;
  *best = KeptBlock{nullptr, 0};
  return base;
}

bool Keep(void* base, size_t bytes) {
  std::lock_guard<std::mutex> lock(g_keptMutex);
  if (bytes > kKeptBytes - g_keptBytes) return false;
  for (KeptBlock& kept : g_kept) {
    if (kept.base != nullptr) continue;
    kept = KeptBlock{base, bytes};
    g_keptBytes += bytes;
    return true;
  }
  return false;
}

}  // namespace

void* TakeTableMemory(size_t bytes) {
  if (bytes < kKeptFrom) return ::operator new(bytes);
  void* base = TakeKept(bytes);
  if (base == nullptr) {
    if (bytes > SIZE_MAX - kHeader) throw std::bad_alloc();
    base = ::operator new(bytes + kHeader);
    *static_cast<size_t*>(base) = bytes;
  }
  return static_cast<char*>(base) + kHeader;
}

void GiveTableMemory(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kKeptFrom) {
    ::operator delete(block);
    return;
  }
  void* base = static_cast<char*>(block) - kHeader;
  if (!Keep(base, *static_cast<size_t*>(base))) ::operator delete(base);
}

}  // namespace cfb

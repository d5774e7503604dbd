#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/debug.h"
#include "platform/memory/allocation_faults.h"
#include "platform/memory/fault_injection.h"
#include "platform/memory.h"

namespace {

// Blocks come from the C runtime; the heap keeps their sizes, so that
// HeapSize answers the size asked for and HeapDestroy frees every block.
struct Heap {
  std::mutex mutex;
  DWORD options = 0;
  SIZE_T maximum = 0;
  SIZE_T used = 0;
  std::unordered_map<void*, SIZE_T> blocks;
};

// Requests above this never reach the C runtime; they fail as out of memory.
constexpr SIZE_T kLargestBlock = SIZE_T(1) << 46;

struct HeapRegistry {
  std::mutex mutex;
  std::unordered_set<Heap*> heaps;
  Heap* processHeap = nullptr;
};

HeapRegistry& Registry() {
  static HeapRegistry* registry = [] {
    HeapRegistry* r = new HeapRegistry;
    r->processHeap = new Heap;
    r->heaps.insert(r->processHeap);
    return r;
  }();
  return *registry;
}

Heap* FindHeap(HANDLE handle) {
  HeapRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  Heap* heap = static_cast<Heap*>(handle);
  if (registry.heaps.count(heap) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap;
}

// What a heap does when it cannot give memory: raise, or return NULL.
void* OutOfMemory(const Heap* heap, DWORD flags) {
  if (((heap->options | flags) & HEAP_GENERATE_EXCEPTIONS) != 0)
    RaiseException(STATUS_NO_MEMORY, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

bool FitsLimit(const Heap* heap, SIZE_T oldBytes, SIZE_T newBytes) {
  if (newBytes > kLargestBlock) return false;
  return heap->maximum == 0 || heap->used - oldBytes + newBytes <= heap->maximum;
}

}  // namespace

HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
  if (maximumSize != 0 && initialSize > maximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Heap* heap = new Heap;
  heap->options = options & (HEAP_GENERATE_EXCEPTIONS | HEAP_NO_SERIALIZE);
  heap->maximum = maximumSize;
  HeapRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.heaps.insert(heap);
  return heap;
}

BOOL HeapDestroy(HANDLE handle) {
  HeapRegistry& registry = Registry();
  Heap* heap = static_cast<Heap*>(handle);
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (heap == registry.processHeap || registry.heaps.erase(heap) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  for (auto& block : heap->blocks) std::free(block.first);
  delete heap;
  return TRUE;
}

void* HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  Heap* heap = FindHeap(handle);
  if (heap == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock(heap->mutex);
  if (vnplatform::ShouldFail(FAULT_HEAP_ALLOC) || vnplatform::ShouldFailAllocation() || !FitsLimit(heap, 0, bytes))
    return OutOfMemory(heap, flags);
  SIZE_T allocated = bytes == 0 ? 1 : bytes;
  void* block = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, allocated) : std::malloc(allocated);
  if (block == nullptr) return OutOfMemory(heap, flags);
  // The table's entry is an allocation too; without it the block is given
  // back rather than lost to HeapFree and HeapDestroy.
  try {
    heap->blocks.emplace(block, bytes);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return OutOfMemory(heap, flags);
  }
  heap->used += bytes;
  return block;
}

void* HeapReAlloc(HANDLE handle, DWORD flags, void* block, SIZE_T bytes) {
  Heap* heap = FindHeap(handle);
  if (heap == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock(heap->mutex);
  auto it = heap->blocks.find(block);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T oldBytes = it->second;
  if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) != 0 && bytes > oldBytes) {
    lock.unlock();
    return OutOfMemory(heap, flags);
  }
  // A heap without room still keeps a block at its size or below; the
  // allocation plan counts every call.
  if ((bytes > oldBytes && vnplatform::ShouldFail(FAULT_HEAP_ALLOC)) || vnplatform::ShouldFailAllocation() ||
      !FitsLimit(heap, oldBytes, bytes))
    return OutOfMemory(heap, flags);
  void* moved = block;
  if (bytes > oldBytes) {
    moved = std::realloc(block, bytes);
    if (moved == nullptr) return OutOfMemory(heap, flags);
    if ((flags & HEAP_ZERO_MEMORY) != 0) std::memset(static_cast<char*>(moved) + oldBytes, 0, bytes - oldBytes);
    // The entry moves with the block: taken out and put back under its new
    // address, which allocates nothing, so the moved block cannot be lost.
    auto entry = heap->blocks.extract(it);
    entry.key() = moved;
    entry.mapped() = bytes;
    heap->blocks.insert(std::move(entry));
  } else {
    // A shrinking block stays where it is, so that in-place callers keep it.
    it->second = bytes;
  }
  heap->used = heap->used - oldBytes + bytes;
  return moved;
}

BOOL HeapFree(HANDLE handle, DWORD, void* block) {
  Heap* heap = FindHeap(handle);
  if (heap == nullptr) return FALSE;
  if (block == nullptr) return TRUE;
  std::lock_guard<std::mutex> lock(heap->mutex);
  auto it = heap->blocks.find(block);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  heap->used -= it->second;
  heap->blocks.erase(it);
  std::free(block);
  return TRUE;
}

SIZE_T HeapSize(HANDLE handle, DWORD, const void* block) {
  Heap* heap = FindHeap(handle);
  if (heap == nullptr) return SIZE_T(-1);
  std::lock_guard<std::mutex> lock(heap->mutex);
  auto it = heap->blocks.find(const_cast<void*>(block));
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SIZE_T(-1);
  }
  return it->second;
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VNF_RUNTIME_HEAP_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VNF_RUNTIME_HEAP_REPLACED 1
#endif
#endif

// Gives the C runtime's free pages back to the system. Under a sanitizer the
// runtime's allocator is the sanitizer's own: glibc's arenas were never set
// up, and trimming them from several threads at once reads through NULL.
void TrimRuntimeHeap() {
#ifndef VNF_RUNTIME_HEAP_REPLACED
  malloc_trim(0);
#endif
}

}  // namespace

SIZE_T HeapCompact(HANDLE handle, DWORD) {
  if (FindHeap(handle) == nullptr) return 0;
  // Every heap's blocks come from the C runtime, whose free pages stay in
  // the process until they are trimmed.
  TrimRuntimeHeap();
  SetLastError(NO_ERROR);
  return 0;
}

HANDLE GetProcessHeap() { return Registry().processHeap; }

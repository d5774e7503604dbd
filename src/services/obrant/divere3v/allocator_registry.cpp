/*
 * Keeps the allocator registry map alive only while it has entries: it is made at the first entry
 * and deleted when a removal empties it. A failed allocation leaves allocators unrecorded rather
 * than failing.
 */
#include "services/obrant/divere3v/allocator_registry.h"

#include <new>

namespace {

constexpr ULONG kRegistryAssocBlockSize = 10;

}  // namespace

PointerMap* AllocatorRegistry = nullptr;

void EnterAllocatorRegistry(JMemAllocator* allocator) {
  if (AllocatorRegistry == nullptr) AllocatorRegistry = new (std::nothrow) PointerMap(kRegistryAssocBlockSize);
  if (AllocatorRegistry == nullptr) return;
  // When the map gives no slot, the allocator goes unrecorded without any error.
  if (void** value = (*AllocatorRegistry)[allocator]) *value = allocator;
}

void LeaveAllocatorRegistry(JMemAllocator* allocator) {
  if (AllocatorRegistry == nullptr) return;
  AllocatorRegistry->RemoveKey(allocator);
  if (AllocatorRegistry->GetCount() == 0) {
    delete AllocatorRegistry;
    AllocatorRegistry = nullptr;
  }
}

BOOL IsInAllocatorRegistry(JMemAllocator* allocator) {
  ULONG bucket = 0;
  return AllocatorRegistry != nullptr && AllocatorRegistry->GetAssocAt(allocator, bucket) != nullptr;
}

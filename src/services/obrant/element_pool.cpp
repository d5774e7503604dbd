/*
 * Holds the two pool pointers. Each Create call builds its pool once, with elements of
 * elementBytes in blocks of kElementsPerPoolBlock. The Alloc and Free wrappers pass straight to
 * the pool and do nothing while it is NULL.
 */
#include "services/obrant/element_pool.h"

#include <new>

JFixedPool* ElementPool56 = nullptr;
JFixedPool* ElementPool48 = nullptr;

void CreateElementPool56(ULONG elementBytes) {
  // A second call keeps the first pool and ignores its size argument.
  if (ElementPool56 == nullptr)
    ElementPool56 = new (std::nothrow) JFixedPool(elementBytes, kElementsPerPoolBlock);
}

void CreateElementPool48(ULONG elementBytes) {
  if (ElementPool48 == nullptr)
    ElementPool48 = new (std::nothrow) JFixedPool(elementBytes, kElementsPerPoolBlock);
}

void* AllocElement56() { return ElementPool56 != nullptr ? ElementPool56->Alloc() : nullptr; }
void FreeElement56(void* element) {
  if (ElementPool56 != nullptr) ElementPool56->Free(element);
}
void* AllocElement48() { return ElementPool48 != nullptr ? ElementPool48->Alloc() : nullptr; }
void FreeElement48(void* element) {
  if (ElementPool48 != nullptr) ElementPool48->Free(element);
}

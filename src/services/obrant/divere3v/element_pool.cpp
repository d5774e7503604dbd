#include "services/obrant/divere3v/element_pool.h"

#include <new>

#include "platform/sync.h"

JFixedPool* ElementPool56 = nullptr;
JFixedPool* ElementPool48 = nullptr;

namespace {

// Loads on several threads take and give back elements at once; the pools
// themselves keep no lock. The lock is made with the first pool, at
// start-up, and lives as long as the pools.
CRITICAL_SECTION PoolLock;
bool PoolLockMade = false;

void MakePoolLock() {
  if (PoolLockMade) return;
  InitializeCriticalSection(&PoolLock);
  PoolLockMade = true;
}

// A pool is set only once the lock is made, so a pool that exists can be
// used under it.
void* AllocFrom(JFixedPool* pool) {
  if (pool == nullptr) return nullptr;
  {
    CriticalSectionLock lock(&PoolLock);
    if (void* element = pool->TakeFree()) return element;
  }
  // A new block is made and its elements linked outside the lock: the first
  // writes to its pages may wait for the system, and loads on other threads
  // keep taking and giving back elements meanwhile.
  void* block = pool->MakeBlock();
  CriticalSectionLock lock(&PoolLock);
  if (block != nullptr) pool->AddMadeBlock(block);
  return pool->Alloc();
}

void FreeTo(JFixedPool* pool, void* element) {
  if (pool == nullptr) return;
  CriticalSectionLock lock(&PoolLock);
  pool->Free(element);
}

}  // namespace

void CreateElementPool56(ULONG elementBytes) {
  MakePoolLock();
  if (ElementPool56 == nullptr)
    ElementPool56 = new (std::nothrow) JFixedPool(elementBytes, kElementsPerPoolBlock);
}

void CreateElementPool48(ULONG elementBytes) {
  MakePoolLock();
  if (ElementPool48 == nullptr)
    ElementPool48 = new (std::nothrow) JFixedPool(elementBytes, kElementsPerPoolBlock);
}

void DestroyElementPool56() {
  delete ElementPool56;
  ElementPool56 = nullptr;
}

void DestroyElementPool48() {
  delete ElementPool48;
  ElementPool48 = nullptr;
}

void* AllocElement56() { return AllocFrom(ElementPool56); }
void FreeElement56(void* element) { FreeTo(ElementPool56, element); }
void* AllocElement48() { return AllocFrom(ElementPool48); }
void FreeElement48(void* element) { FreeTo(ElementPool48, element); }

/*
 * Creates the module heap on the first call; later calls keep it.
 */
#include "services/obrant/divere3v/module_heap.h"

HANDLE ModuleHeap = nullptr;

void CreateModuleHeap() {
  if (ModuleHeap == nullptr) ModuleHeap = HeapCreate(HEAP_GENERATE_EXCEPTIONS, 65536, 0);
}

#include <cstdlib>

#include "platform/com.h"
#include "platform/memory/allocation_faults.h"

// Task memory is the C runtime heap, which every module of the process shares
// through this one library.
void* CoTaskMemAlloc(SIZE_T cb) {
  if (vnplatform::ShouldFailAllocation()) return nullptr;
  return std::malloc(cb == 0 ? 1 : cb);
}

void* CoTaskMemRealloc(void* pv, SIZE_T cb) {
  if (vnplatform::ShouldFailAllocation()) return nullptr;
  return std::realloc(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv) { std::free(pv); }

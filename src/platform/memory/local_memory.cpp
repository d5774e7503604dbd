// Local memory: the fixed blocks that FormatMessageA allocates for its caller.
#include <cstdlib>

#include "platform/debug.h"
#include "platform/memory.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~static_cast<UINT>(LMEM_ZEROINIT)) != LMEM_FIXED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Win32 hands out a real block even for 0 bytes.
  const SIZE_T count = bytes != 0 ? bytes : 1;
  void* mem = (flags & LMEM_ZEROINIT) ? std::calloc(1, count) : std::malloc(count);
  if (mem == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return mem;
}

HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}

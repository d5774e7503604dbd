// Structured exceptions. The platform raises them as one C++ exception type,
// which carries the status code that Win32 would put in the exception record.
#pragma once

#include <new>

#include "platform/export.h"
#include "platform/last_error.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

#define EXCEPTION_NONCONTINUABLE 0x1

class StructuredException {
 public:
  explicit StructuredException(DWORD code) : code_(code) {}
  DWORD Code() const { return code_; }

 private:
  DWORD code_;
};

// Throws StructuredException(code); the flags and arguments are not kept.
[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);

// The one guard that turns an allocation failure into a result: the heaps'
// structured exception (HeapAlloc with HEAP_GENERATE_EXCEPTIONS, the private
// heaps of the arenas) and std::bad_alloc with every exception derived from
// it (new, the standard containers, the wide string's GMemoryException).
// Neither may cross an interface or an exported function, so each comes back
// as outOfMemory (E_OUTOFMEMORY, STG_E_INSUFFICIENTMEMORY, NULL).
template <class Result, class Body>
Result GuardAllocation(Result outOfMemory, Body&& body) noexcept {
  try {
    return body();
  } catch (const StructuredException&) {
    return outOfMemory;
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

// The same for a body without a result: a failed allocation ends it.
template <class Body>
void GuardAllocation(Body&& body) noexcept {
  try {
    body();
  } catch (const StructuredException&) {
  } catch (const std::bad_alloc&) {
  }
}

// The same for a Win32-style function that gives its reason through the
// thread's last error (a BOOL, a HANDLE, a length): a failed allocation gives
// failed, with ERROR_NOT_ENOUGH_MEMORY as the last error.
template <class Result, class Body>
Result GuardAllocationSettingLastError(Result failed, Body&& body) noexcept {
  bool shortage = false;
  const Result result = GuardAllocation<Result>(failed, [&]() -> Result {
    shortage = true;
    const Result answer = body();
    shortage = false;
    return answer;
  });
  if (shortage) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

VNF_PLATFORM_END_EXPORTS

// The module heap and the private heaps of memory arenas raise a structured
// exception when memory runs out, and new and the wide string throw
// std::bad_alloc or GMemoryException. None may reach a client: each exported
// function and interface method runs its body through this guard, the port's
// GuardAllocation, which turns them into the out-of-memory answer
// (E_OUTOFMEMORY, NULL).
#pragma once

#include <new>
#include <utility>

#include "platform/exception.h"
#include "platform/storage.h"
#include "services/obrant/gmemory_exception.h"

template <class Result, class Body>
Result GuardOutOfMemory(Result outOfMemory, Body&& body) noexcept {
  return GuardAllocation<Result>(outOfMemory, std::forward<Body>(body));
}

template <class Body>
void GuardOutOfMemory(Body&& body) noexcept {
  GuardAllocation(std::forward<Body>(body));
}

// The results by which a call says that memory ran out: E_OUTOFMEMORY, and
// STG_E_INSUFFICIENTMEMORY of the storage calls. A caller that reads such a
// result as "missing" would hand out less than the document holds.
inline bool IsShortage(HRESULT hr) { return hr == E_OUTOFMEMORY || hr == STG_E_INSUFFICIENTMEMORY; }

// The platform's Win32-style calls answer a shortage with
// ERROR_NOT_ENOUGH_MEMORY. A caller that would read that as "not there" and
// go on with a default passes it on through this as std::bad_alloc, to the
// guard of the function or method that made the call; any other status comes
// back as it was.
inline LONG ThrowOnShortage(LONG status) {
  if (status == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  return status;
}

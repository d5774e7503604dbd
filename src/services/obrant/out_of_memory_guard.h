// The module heap and the private heaps of memory arenas raise a structured
// exception when memory runs out, and new and the wide string throw
// std::bad_alloc or GMemoryException. None may reach a client: each exported
// function and interface method runs its body through this guard, the port's
// GuardAllocation, which turns them into the out-of-memory answer
// (E_OUTOFMEMORY, NULL).
#pragma once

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

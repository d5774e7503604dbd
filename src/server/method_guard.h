// The served classes' guard around an interface method: memory that runs out
// reaches a method as the wide string's GMemoryException, as the
// std::bad_alloc of a C++ allocation, or as the structured exception of the
// module heap and the arenas' private heaps. None may cross the interface, so
// each becomes E_OUTOFMEMORY.
#pragma once

#include <utility>

#include "platform/win_types.h"
#include "services/obrant/out_of_memory_guard.h"

template <class Body>
HRESULT GuardMethod(Body&& body) noexcept {
  return GuardOutOfMemory(HRESULT(E_OUTOFMEMORY), std::forward<Body>(body));
}

// The served classes' guard around an interface method: memory that runs out
// reaches a method as the wide string's GMemoryException, as std::bad_alloc
// or as the structured exception of the module heap and the arenas' private
// heaps. None may cross the interface, so the port's one allocation guard
// turns each into E_OUTOFMEMORY.
#pragma once

#include <utility>

#include "platform/exception.h"
#include "platform/win_types.h"
#include "services/obrant/gmemory_exception.h"

template <class Body>
HRESULT GuardMethod(Body&& body) noexcept {
  return GuardAllocation<HRESULT>(E_OUTOFMEMORY, std::forward<Body>(body));
}

// The served classes' guard around an interface method: memory that runs out
// reaches a method as the wide string's GMemoryException, as the
// std::bad_alloc of a C++ allocation, or as the structured exception of the
// module heap and the arenas' private heaps. None may cross the interface, so
// each becomes E_OUTOFMEMORY.
#pragma once

#include <new>

#include "platform/exception.h"
#include "platform/win_types.h"
#include "services/obrant/gmemory_exception.h"

template <class Body>
HRESULT GuardMethod(Body&& body) noexcept {
  try {
    return body();
  } catch (const GMemoryException&) {
    return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const StructuredException&) {
    return E_OUTOFMEMORY;
  }
}

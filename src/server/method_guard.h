// The served classes' guard around an interface method: memory that runs out
// reaches a method either as the wide string's GMemoryException or as the
// structured exception of the module heap and the arenas' private heaps.
// Neither may cross the interface, so each becomes E_OUTOFMEMORY.
#pragma once

#include "platform/exception.h"
#include "platform/win_types.h"
#include "services/obrant/gmemory_exception.h"

template <class Body>
HRESULT GuardMethod(Body&& body) noexcept {
  try {
    return body();
  } catch (const GMemoryException&) {
    return E_OUTOFMEMORY;
  } catch (const StructuredException&) {
    return E_OUTOFMEMORY;
  }
}

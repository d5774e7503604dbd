// Running out of memory must never reach a client. The module heap and the
// private heaps of memory arenas raise a structured exception, the wide
// string throws GMemoryException and the C++ runtime std::bad_alloc: each
// exported function and interface method runs its body through this guard,
// which turns any of them into the method's out-of-memory answer
// (E_OUTOFMEMORY, NULL).
#pragma once

#include <new>

#include "platform/exception.h"
#include "services/obrant/gmemory_exception.h"

template <class Result, class Body>
Result GuardOutOfMemory(Result outOfMemory, Body&& body) noexcept {
  try {
    return body();
  } catch (const StructuredException&) {
    return outOfMemory;
  } catch (const GMemoryException&) {
    return outOfMemory;
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

template <class Body>
void GuardOutOfMemory(Body&& body) noexcept {
  try {
    body();
  } catch (const StructuredException&) {
  } catch (const GMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
}

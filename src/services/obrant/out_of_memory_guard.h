// The module heap and the private heaps of memory arenas raise a structured
// exception when memory runs out. It must never reach a client: each exported
// function and interface method runs its body through this guard, which turns
// the exception into the method's out-of-memory answer (E_OUTOFMEMORY, NULL).
#pragma once

#include "platform/exception.h"

template <class Result, class Body>
Result GuardOutOfMemory(Result outOfMemory, Body&& body) noexcept {
  try {
    return body();
  } catch (const StructuredException&) {
    return outOfMemory;
  }
}

template <class Body>
void GuardOutOfMemory(Body&& body) noexcept {
  try {
    body();
  } catch (const StructuredException&) {
  }
}

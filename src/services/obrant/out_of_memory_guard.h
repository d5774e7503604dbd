// The module heap and the private heaps of memory arenas raise a structured
// exception when memory runs out, and new and the wide string throw
// std::bad_alloc or GMemoryException. None may reach a client: each exported
// function and interface method runs its body through this guard, the port's
// GuardAllocation, which turns them into the out-of-memory answer
// (E_OUTOFMEMORY, NULL).
#pragma once

#include <utility>

#include "platform/exception.h"
#include "services/obrant/gmemory_exception.h"

template <class Result, class Body>
Result GuardOutOfMemory(Result outOfMemory, Body&& body) noexcept {
  return GuardAllocation<Result>(outOfMemory, std::forward<Body>(body));
}

template <class Body>
void GuardOutOfMemory(Body&& body) noexcept {
  GuardAllocation(std::forward<Body>(body));
}

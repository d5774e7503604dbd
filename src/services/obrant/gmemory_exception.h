// What the wide string and its string-resource loader throw when the C
// runtime heap cannot supply a buffer: the only exception type of the system.
// It is a std::bad_alloc, so the one allocation guard (GuardAllocation)
// answers it as it answers every other failed allocation.
#pragma once

#include <new>

struct GMemoryException : std::bad_alloc {
  const char* what() const noexcept override { return "GMemoryException"; }
};

// The out-of-memory guard: each of the three ways memory running out shows
// up becomes the method's out-of-memory answer.
#include "services/obrant/out_of_memory_guard.h"

#include <gtest/gtest.h>


namespace {

TEST(GuardOutOfMemory, EveryOutOfMemoryExceptionBecomesTheAnswer) {
  EXPECT_EQ(E_OUTOFMEMORY, GuardOutOfMemory(E_OUTOFMEMORY, []() -> HRESULT { throw GMemoryException(); }));
  EXPECT_EQ(E_OUTOFMEMORY, GuardOutOfMemory(E_OUTOFMEMORY, []() -> HRESULT { throw std::bad_alloc(); }));
  EXPECT_EQ(E_OUTOFMEMORY, GuardOutOfMemory(E_OUTOFMEMORY, []() -> HRESULT {
              RaiseException(STATUS_NO_MEMORY, 0, 0, nullptr);
            }));
  EXPECT_EQ(S_FALSE, GuardOutOfMemory(E_OUTOFMEMORY, [] { return S_FALSE; }));
  int reached = 0;
  GuardOutOfMemory([&] {
    ++reached;
    throw std::bad_alloc();
  });
  GuardOutOfMemory([&] {
    ++reached;
    throw GMemoryException();
  });
  EXPECT_EQ(2, reached);
}

}  // namespace

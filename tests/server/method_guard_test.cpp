#include "server/method_guard.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Each form in which memory runs out comes back as E_OUTOFMEMORY; a body
// that returns is passed through.
TEST(GuardMethod, EveryShortageBecomesOutOfMemory) {
  EXPECT_EQ(GuardMethod([]() -> HRESULT { throw GMemoryException(); }), E_OUTOFMEMORY);
  EXPECT_EQ(GuardMethod([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(GuardMethod([]() -> HRESULT { throw std::bad_array_new_length(); }), E_OUTOFMEMORY);
  EXPECT_EQ(GuardMethod([]() -> HRESULT { throw StructuredException(0xC0000017); }), E_OUTOFMEMORY);
  EXPECT_EQ(GuardMethod([] { return S_FALSE; }), S_FALSE);
}

}  // namespace

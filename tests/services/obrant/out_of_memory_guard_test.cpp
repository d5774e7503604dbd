// The one allocation guard: every way memory runs out (the heaps' structured
// exception, std::bad_alloc and what derives from it, the wide string's
// GMemoryException) comes back as the guard's out-of-memory answer.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "platform/exception.h"
#include "platform/memory.h"
#include "services/obrant/gmemory_exception.h"
#include "services/obrant/out_of_memory_guard.h"
#include "server/method_guard.h"

namespace {

struct Shortage {
  const char* kind;
  std::function<void()> raise;
};

const Shortage kShortages[] = {
    {"structured exception", [] { RaiseException(STATUS_NO_MEMORY, EXCEPTION_NONCONTINUABLE, 0, nullptr); }},
    {"std::bad_alloc", [] { throw std::bad_alloc(); }},
    {"std::bad_array_new_length", [] { throw std::bad_array_new_length(); }},
    {"GMemoryException", [] { throw GMemoryException(); }},
    // A heap that raises, asked for more than its limit.
    {"heap past its limit", [] {
       HANDLE heap = HeapCreate(HEAP_GENERATE_EXCEPTIONS, 0, 4096);
       ASSERT_NE(nullptr, heap);
       try {
         HeapAlloc(heap, 0, 1 << 20);
       } catch (...) {
         HeapDestroy(heap);
         throw;
       }
       HeapDestroy(heap);
     }},
};

TEST(OutOfMemoryGuard, EveryKindOfShortageBecomesTheOutOfMemoryAnswer) {
  for (const Shortage& shortage : kShortages) {
    SCOPED_TRACE(shortage.kind);
    EXPECT_EQ(E_OUTOFMEMORY, GuardAllocation<HRESULT>(E_OUTOFMEMORY, [&] {
                shortage.raise();
                return S_OK;
              }));
    int block = 0;
    EXPECT_EQ(nullptr, GuardOutOfMemory<int*>(nullptr, [&] {
                shortage.raise();
                return &block;
              }));
    bool finished = false;
    GuardOutOfMemory([&] {
      shortage.raise();
      finished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(E_OUTOFMEMORY, GuardMethod([&] {
                shortage.raise();
                return S_OK;
              }));
  }
}

TEST(OutOfMemoryGuard, ABodyThatFinishesGivesItsOwnResult) {
  EXPECT_EQ(S_FALSE, GuardMethod([] { return S_FALSE; }));
  EXPECT_EQ(E_INVALIDARG, GuardOutOfMemory<HRESULT>(E_OUTOFMEMORY, [] { return E_INVALIDARG; }));
  int value = 7;
  EXPECT_EQ(&value, GuardAllocation<int*>(nullptr, [&] { return &value; }));
  bool finished = false;
  GuardAllocation([&] { finished = true; });
  EXPECT_TRUE(finished);
}

}  // namespace

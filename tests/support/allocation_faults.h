// Shortages for tests. A program that uses this file has its operator new
// replaced (every form but the aligned ones): each asks the platform's
// allocation plan (SetAllocationFault, platform/testing.h) before it
// allocates, so that one plan fails the k-th allocation of an operation
// whatever allocator it comes from: the heaps, sections, task memory, BSTRs
// and SAFEARRAYs, new and nothrow new. The plain forms then throw
// std::bad_alloc and the nothrow forms give NULL, as when memory runs out.
#pragma once

#include <cstddef>

#include "platform/testing.h"

namespace vnf_test {

// While it lives, nothrow allocations of `size` bytes fail: `count` of
// them, or every one for -1.
class FailingNew {
 public:
  FailingNew(size_t size, long count);
  ~FailingNew();
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;
};

// Allocation k (from 0) of the calls made through Run fails, counted over
// all of them; no allocation made between the calls counts, and a negative
// k fails none. A sweep over k = 0, 1, 2, ... reaches every allocation of an
// operation, and ends at the first k that Spent() says it never reached.
class AllocationShortage {
 public:
  explicit AllocationShortage(long k);
  // Ends the plan, spent or not.
  ~AllocationShortage();
  AllocationShortage(const AllocationShortage&) = delete;
  AllocationShortage& operator=(const AllocationShortage&) = delete;

  // What call gives, made with the plan armed.
  template <class Call>
  auto Run(Call&& call) -> decltype(call()) {
    Arm();
    struct Disarm {
      AllocationShortage* shortage;
      ~Disarm() { shortage->Disarm(); }
    } disarm{this};
    return call();
  }

  // Run for a call that gives an HRESULT. A call that answers
  // E_OUTOFMEMORY is made again at once, the shortage spent, and what it
  // gives then is the result: an operation made only of such calls gives
  // what it gives without a shortage, unless a shortage passed for success.
  template <class Call>
  HRESULT RunAndRetry(Call&& call) {
    const HRESULT hr = Run(call);
    if (hr != E_OUTOFMEMORY) return hr;
    ++shortages_;
    return call();
  }

  // The allocation has failed.
  bool Spent() const { return planned_ && count_ == 0; }
  // Calls of RunAndRetry that answered E_OUTOFMEMORY.
  int shortages() const { return shortages_; }

 private:
  void Arm();
  void Disarm();

  bool planned_;
  LONG skip_;
  LONG count_;
  int shortages_ = 0;
};

}  // namespace vnf_test

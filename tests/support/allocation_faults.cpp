#include "tests/support/allocation_faults.h"

#include <dlfcn.h>

#include <atomic>
#include <new>

namespace {

std::atomic<size_t> FailingSize{0};
std::atomic<long> FailuresLeft{0};  // -1: every one

bool FailsBySize(size_t size) {
  if (size == 0 || FailingSize.load() != size) return false;
  long left = FailuresLeft.load();
  while (left != 0) {
    if (left < 0) return true;
    if (FailuresLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

// Set while a replaced operator new runs the one it replaces: the C++
// runtime's forms call one another (nothrow new calls new, new[] calls new),
// and one allocation counts once against the plan.
thread_local bool InsideNew = false;

class InsideScope {
 public:
  InsideScope() : was_(InsideNew) { InsideNew = true; }
  ~InsideScope() { InsideNew = was_; }
  InsideScope(const InsideScope&) = delete;
  InsideScope& operator=(const InsideScope&) = delete;

 private:
  bool was_;
};

// True when this allocation is to fail; only the outermost form asks.
bool PlannedFailure() { return !InsideNew && AllocationFails(); }

// The form that the program's replacement stands in front of: the C++
// runtime's, or the sanitizer's, which then keeps its own bookkeeping of
// new and delete.
template <class Form>
Form Replaced(const char* name) {
  return reinterpret_cast<Form>(dlsym(RTLD_NEXT, name));
}

using PlainForm = void* (*)(std::size_t);
using NothrowForm = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

}  // namespace

// Named undefined by every program that links the test support
// (tests/CMakeLists.txt), so that the linker takes this file out of the
// archive even when a sanitizer's runtime, linked first, already defines the
// forms of operator new below: otherwise they would never replace anything.
extern "C" void vnf_test_replaced_new() {}

void* operator new(std::size_t size) {
  static const PlainForm next = Replaced<PlainForm>("_Znwm");
  if (PlannedFailure()) throw std::bad_alloc();
  InsideScope inside;
  return next(size);
}

void* operator new[](std::size_t size) {
  static const PlainForm next = Replaced<PlainForm>("_Znam");
  if (PlannedFailure()) throw std::bad_alloc();
  InsideScope inside;
  return next(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  static const NothrowForm next = Replaced<NothrowForm>("_ZnwmRKSt9nothrow_t");
  if (FailsBySize(size) || PlannedFailure()) return nullptr;
  InsideScope inside;
  return next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  static const NothrowForm next = Replaced<NothrowForm>("_ZnamRKSt9nothrow_t");
  if (FailsBySize(size) || PlannedFailure()) return nullptr;
  InsideScope inside;
  return next(size, tag);
}

namespace vnf_test {

FailingNew::FailingNew(size_t size, long count) {
  FailuresLeft = count;
  FailingSize = size;
}

FailingNew::~FailingNew() {
  FailingSize = 0;
  FailuresLeft = 0;
}

AllocationShortage::AllocationShortage(long k)
    : planned_(k >= 0), skip_(planned_ ? LONG(k) : 0), count_(planned_ ? 1 : 0) {}

AllocationShortage::~AllocationShortage() { SetAllocationFault(0, 0); }

void AllocationShortage::Arm() { SetAllocationFault(skip_, count_); }

void AllocationShortage::Disarm() {
  GetAllocationFault(&skip_, &count_);
  SetAllocationFault(0, 0);
}

}  // namespace vnf_test

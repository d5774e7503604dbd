// One planned file-I/O fault for the life of the guard: the calls of a kind
// after the first `skip` fail as SetIoFault describes, and the fault ends
// with the guard, so that it never reaches the tests after it in the
// process.
#pragma once

#include "platform/testing.h"

namespace vnf_test {

class IoFaultGuard {
 public:
  IoFaultGuard(IoCall call, LONG skip, LONG count, int error) : call_(call) { SetIoFault(call, skip, count, error); }
  ~IoFaultGuard() { SetIoFault(call_, 0, 0, 0); }
  IoFaultGuard(const IoFaultGuard&) = delete;
  IoFaultGuard& operator=(const IoFaultGuard&) = delete;

  // The calls that failed so far: 0 once the skip passes every call that
  // the work under test makes.
  LONG taken() const { return IoFaultsTaken(call_); }

 private:
  IoCall call_;
};

}  // namespace vnf_test

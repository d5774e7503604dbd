// The tests hold interface pointers with the port's smart reference.
#pragma once

#include "platform/com_object.h"

namespace vnf_test {

// The port's template itself rather than an alias of it, so that a test's
// "using vnf_test::ComRef;" at file scope names the same template as the
// port's header there (clang takes an alias for a conflicting name).
using ::ComRef;

}  // namespace vnf_test

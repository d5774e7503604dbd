// The tests hold interface pointers with the port's smart reference.
#pragma once

#include "platform/com_object.h"

namespace vnf_test {

template <typename T>
using ComRef = ::ComRef<T>;

}  // namespace vnf_test

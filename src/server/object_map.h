// The classes the module serves, in registration order, ended by an entry
// without a class id.
#pragma once

#include "platform/com_module.h"

extern const ObjectMapEntry ObjectMap[];

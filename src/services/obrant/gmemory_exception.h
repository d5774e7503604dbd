// What the wide string and its string-resource loader throw when the C
// runtime heap cannot supply a buffer: the only exception type of the system.
#pragma once

struct GMemoryException {};

// Short texts for trace lines, kept in one rotating ring of 1,024 bytes. A
// text stays valid until the ring comes round to it again, some fifty texts
// later. Not thread-safe, like every text buffer made for a caller.
#pragma once

#include "platform/win_types.h"

// "0x" and at least eight upper-case hexadecimal digits of value: an address
// or a flag word.
const char* TraceHexText(ULONGLONG value);

// The last-error code, kept per thread as on Win32: the platform's functions
// that fail with FALSE or NULL leave the reason here.
#pragma once

#include "platform/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// The last-error code, kept per thread as on Win32: the platform's functions
// that fail with FALSE or NULL leave the reason here.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

DWORD GetLastError();
void SetLastError(DWORD code);

VNF_PLATFORM_END_EXPORTS

// Trace output, error texts and processor information.
#pragma once

#include "platform/system.h"

// printf-style trace text to the debug output, at most 1,024 characters.
void OutputDebugMessage(const char* format, ...);
// The text of a Win32 or NT status code, in a static buffer.
const char* Win32ErrorText(DWORD code);
SYSTEM_INFO* ProcessorInfo();
ULONG GetProcessorCount();

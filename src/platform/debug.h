// Debug output and error texts.
#pragma once

#include <cstdarg>

#include "platform/win_types.h"

// Sends text to the debug sink. By default it goes nowhere; with the
// environment variable VNFACET_DEBUG_OUTPUT set it goes to standard error.
void OutputDebugStringA(const char* text);

// Tests capture debug output by installing a sink; NULL restores the default.
typedef void (*DebugOutputSink)(const char* text, void* context);
void SetDebugOutputSink(DebugOutputSink sink, void* context);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Over a built-in table of English message texts, each ending in "\r\n".
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);
#define LMEM_FIXED 0
#define LMEM_ZEROINIT 0x40

DWORD GetLastError();
void SetLastError(DWORD code);

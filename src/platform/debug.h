// Debug output and error texts. The texts report their failures through the
// thread's last error (platform/last_error.h).
#pragma once

#include <cstdarg>

#include "platform/export.h"
#include "platform/last_error.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// Sends text to the debug sink. By default it goes nowhere; with the
// environment variable VNFACET_DEBUG_OUTPUT set (not empty) it goes to
// standard error. Safe to call from several threads at once.
void OutputDebugStringA(const char* text);

// Tests capture debug output by installing a sink; NULL restores the default.
// The sink is called under the output lock, one text at a time.
typedef void (*DebugOutputSink)(const char* text, void* context);
void SetDebugOutputSink(DebugOutputSink sink, void* context);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))

#define ERROR_RESOURCE_LANG_NOT_FOUND 15100L

// Over built-in tables of the English message texts, each ending in "\r\n":
// the system's (FROM_SYSTEM, which also answers FACILITY_WIN32 HRESULTs with
// the text of their Win32 code) and those of a module handle (FROM_HMODULE;
// only the "ntdll.dll" handle carries a table). The language is 0, a default
// language or English. Inserts are expanded as on Windows (%1 to %99 with an
// optional !printf-format!, %0, %n, %%) unless IGNORE_INSERTS is given; the
// width field may be 0 or FORMAT_MESSAGE_MAX_WIDTH_MASK.
// With ALLOCATE_BUFFER, buffer is (char*)&pointer and the text is allocated
// with LocalAlloc (platform/memory.h; at least size characters); free it with
// LocalFree.
// Returns the length of the text, or 0 with the reason in GetLastError():
// ERROR_MR_MID_NOT_FOUND for an unknown id, ERROR_RESOURCE_TYPE_NOT_FOUND for
// a module without a table, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments);

VNF_PLATFORM_END_EXPORTS

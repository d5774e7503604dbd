// Trace output and error texts.
#pragma once

#include "platform/system.h"

// printf-style trace text to the debug output, at most 1,023 characters and
// its terminator. A longer text is announced by the line
// "OutputDebugMessage failure\r\n" and sent cut to 1,023 characters.
void OutputDebugMessage(const char* format, ...);
// The English text of a Win32 error, HRESULT or NT status code without its
// final line feed, or "Unknown(<decimal>,<hex>)". The text lives in one static
// buffer of 400 bytes, valid until the next call from any thread.
const char* Win32ErrorText(DWORD code);

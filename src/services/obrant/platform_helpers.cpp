#include "services/obrant/platform_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/crt.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/module.h"

namespace {

constexpr size_t kTraceBufferSize = 1024;
constexpr size_t kErrorTextSize = 400;
constexpr DWORD kLanguageEnglishUs = 0x409;

// The message as the system gives it, in a LocalAlloc buffer; NULL when
// neither the system nor ntdll knows the code.
char* FetchMessage(DWORD code) {
  char* message = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                kLanguageEnglishUs, reinterpret_cast<char*>(&message), 0, nullptr);
  if (length == 0) {
    // NT status codes have their texts in ntdll's message table.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr)
      length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE, ntdll, code,
                              kLanguageEnglishUs, reinterpret_cast<char*>(&message), 0, nullptr);
  }
  if (length == 0 && message != nullptr) {
    LocalFree(message);
    message = nullptr;
  }
  return message;
}

}  // namespace

void OutputDebugMessage(const char* format, ...) {
  char text[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  const int length = crt_vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A text that fills the buffer cannot keep its terminator either, so it is
  // cut and announced like a longer one.
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
    OutputDebugStringA("OutputDebugMessage failure\r\n");
    if (length < 0) text[0] = '\0';
    text[sizeof text - 1] = '\0';
  }
  OutputDebugStringA(text);
}

const char* Win32ErrorText(DWORD code) {
  static char text[kErrorTextSize];
  char* message = FetchMessage(code);
  if (message == nullptr) {
    std::snprintf(text, sizeof text, "Unknown(%d,%x)", static_cast<int>(code), static_cast<unsigned>(code));
    return text;
  }
  std::strncpy(text, message, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  LocalFree(message);
  // Only the line feed goes; the carriage return before it stays, as callers
  // have always seen it.
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
  return text;
}

/*
 * Formats the numbers, colours and HRESULTs that facetdump prints and converts text between UTF-8
 * and BSTR with the Windows conversion calls; each function keeps no state.
 */
#include "facetdump_text.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <new>

#include "platform/debug.h"
#include "platform/text.h"

namespace {

template <class Number>
std::string ShortestText(Number value) {
  char text[64];
  // to_chars with no format gives the shortest text that reads back exactly; it writes no
  // terminator, so result.ptr marks the end.
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::string NumberText(double value) { return ShortestText(value); }

std::string NumberText(float value) { return ShortestText(value); }

std::string ColourText(LONG colour) {
  // Red is in the low byte, so the bytes print low to high: 0x000000FF gives "#FF0000
  // (0x000000FF)".
  const unsigned value = unsigned(colour);
  char text[32];
  std::snprintf(text, sizeof text, "#%02X%02X%02X (0x%08X)", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value);
  return text;
}

std::string ResultText(HRESULT hr, const char* insert) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
  char message[4096];
  // A text may number its inserts up to %99 and each is read from the array:
  // every one of them gets the insert, so none reads past it.
  DWORD_PTR inserts[99];
  std::fill(std::begin(inserts), std::end(inserts), reinterpret_cast<DWORD_PTR>(insert));
  const DWORD flags = insert != nullptr ? FORMAT_MESSAGE_ARGUMENT_ARRAY : FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, DWORD(hr), 0, message,
                                DWORD(sizeof message), reinterpret_cast<va_list*>(inserts));
  // The system's texts end in "\r\n".
  while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r')) --length;
  // FormatMessageA returns 0 when it finds no text for the code, and then the code stands alone.
  return length > 0 ? std::string(code) + " " + std::string(message, length) : std::string(code);
}

BSTR Utf8ToBstr(const char* text) {
  // Length -1 counts the terminator: "abc" gives 4, and the BSTR is allocated for 3 units plus its
  // own terminator.
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, UINT(units - 1));
  if (result == nullptr) throw std::bad_alloc();
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, result, units) != units) {
    SysFreeString(result);
    return nullptr;
  }
  return result;
}

std::string BstrToUtf8(BSTR text) {
  if (text == nullptr) return std::string();
  // The count includes the terminator: L"é" gives 3, and the string is cut back to its 2 bytes.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], bytes, nullptr, nullptr);
  utf8.resize(size_t(bytes - 1));
  return utf8;
}

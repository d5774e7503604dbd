// UTF-16 versions of the C runtime's wide-text functions and user32's string
// helpers.
#include "platform/text.h"

#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/text/format_engine.h"

namespace {

// Covers both halves of a pair: lead units D800–DBFF and trail units DC00–DFFF.
bool IsSurrogate(WCHAR c) { return c >= 0xD800 && c < 0xE000; }

// Maps one unit through a C runtime case function; the result must stay a
// single non-surrogate unit, or the unit is kept.
WCHAR MapUnit(WCHAR c, wint_t (*map)(wint_t)) {
  // Half of a pair has no case of its own, so it comes back untouched.
  if (IsSurrogate(c)) return c;
  wint_t mapped = map(wint_t(c));
  // A result above 0xFFFF or inside the surrogate range would take two units or split a pair, so
  // the original unit is kept.
  if (mapped > 0xFFFF || IsSurrogate(WCHAR(mapped))) return c;
  return WCHAR(mapped);
}

// Joins each lead unit followed by a trail unit into one code point, because wchar_t holds 32 bits
// here: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate passes through
// as it is.
std::wstring ToCodePoints(const WCHAR* s) {
  std::wstring out;
  if (s == nullptr) return out;
  for (; *s != 0; ++s) {
    char32_t c = *s;
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00);
      ++s;
    }
    out += wchar_t(c);
  }
  return out;
}

// wsprintfA's buffer limit on Win32, the terminator included.
const size_t kWsprintfLimit = 1024;

}  // namespace

size_t wcslen(const WCHAR* s) {
  if (s == nullptr) return 0;
  const WCHAR* p = s;
  while (*p != 0) ++p;
  return size_t(p - s);
}

size_t wcscspn(const WCHAR* s, const WCHAR* reject) {
  if (s == nullptr) return 0;
  // A NULL reject set rejects nothing, so the span is the whole length.
  if (reject == nullptr) return wcslen(s);
  size_t n = 0;
  for (; s[n] != 0; ++n) {
    for (const WCHAR* r = reject; *r != 0; ++r)
      if (*r == s[n]) return n;
  }
  return n;
}

WCHAR towlower(WCHAR c) { return MapUnit(c, ::towlower); }

WCHAR towupper(WCHAR c) { return MapUnit(c, ::towupper); }

int wcscoll(const WCHAR* a, const WCHAR* b) {
  std::wstring wa = ToCodePoints(a);
  std::wstring wb = ToCodePoints(b);
  return ::wcscoll(wa.c_str(), wb.c_str());
}

BOOL IsDBCSLeadByte(BYTE) { return FALSE; }

UINT GetACP() { return CP_WINDOWS_1252; }

int lstrlenA(const char* s) {
  if (s == nullptr) return 0;
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n < size_t(INT32_MAX) ? int(n) : INT32_MAX;
}

int wvsprintfA(char* buffer, const char* format, va_list args) {
  if (buffer == nullptr) return 0;
  // The capacity is one unit below the limit to leave room for the terminator. FormatText reports
  // the full length, so a 1500-unit result is cut to 1023, with the terminator at index 1023.
  size_t length =
      vnf_format::FormatText(buffer, kWsprintfLimit - 1, format, args, vnf_format::Dialect::User32);
  if (length > kWsprintfLimit - 1) length = kWsprintfLimit - 1;
  buffer[length] = 0;
  return int(length);
}

int wsprintfA(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  return n;
}

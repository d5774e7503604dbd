// The C runtime shims over the shared printf engine.
#include "platform/crt.h"

#include <climits>
#include <cstdint>

#include "platform/text/format_engine.h"

using vnf_format::Dialect;
using vnf_format::FormatText;

// Returns -1 when the text is longer than count; text of exactly count characters comes back
// unterminated with its length; a NULL buffer with count 0 asks for the length needed.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  if (buffer == nullptr) {
    if (count != 0) return -1;
    size_t needed = FormatText(nullptr, 0, format, args, Dialect::Runtime);
    return needed <= size_t(INT_MAX) ? int(needed) : -1;
  }
  size_t length = FormatText(buffer, count, format, args, Dialect::Runtime);
  if (length > count || length > size_t(INT_MAX)) return -1;
  if (length < count) buffer[length] = 0;
  return int(length);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

// Writes at most size - 1 characters, terminates whenever size is nonzero and returns the whole
// length: "hello" with size 4 leaves "hel" and returns 5.
int crt_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr) size = 0;
  size_t length = FormatText(buffer, size != 0 ? size - 1 : 0, format, args, Dialect::Runtime);
  if (size != 0) buffer[length < size - 1 ? length : size - 1] = 0;
  return length <= size_t(INT_MAX) ? int(length) : -1;
}

int crt_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = crt_vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

// Skips leading whitespace, takes one sign, then saturates: "-3000000000" gives INT32_MIN and
// "3000000000" gives INT32_MAX.
LONG crt_atol(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude stops growing once past the 32-bit range.
  const int64_t limit = int64_t(INT32_MAX) + 1;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Growth stops just past limit, so a long run of digits cannot overflow the 64-bit magnitude.
    if (magnitude <= limit) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) return magnitude >= limit ? INT32_MIN : LONG(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : LONG(magnitude);
}

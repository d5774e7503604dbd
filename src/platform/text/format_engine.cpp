// The printf engine of the runtime shims. Integers, texts and pointers are
// formatted here; floating-point digits come from glibc and only their
// exponent and padding are redone, so that the digits stay glibc's exact ones.
#include "platform/text/format_engine.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace vnf_format {
namespace {

// Collects the text into a bounded buffer while counting its whole length.
class Output {
 public:
  Output(char* out, size_t capacity) : out_(out), capacity_(out != nullptr ? capacity : 0) {}

  void Put(char c) {
    if (length_ < capacity_) out_[length_] = c;
    ++length_;
  }
  void Put(const char* s, size_t n) {
    size_t fit = Room() < n ? Room() : n;
    if (fit != 0) std::memcpy(out_ + length_, s, fit);
    length_ += n;
  }
  void Repeat(char c, size_t n) {
    size_t fit = Room() < n ? Room() : n;
    if (fit != 0) std::memset(out_ + length_, c, fit);
    length_ += n;
  }
  size_t length() const { return length_; }

 private:
  size_t Room() const { return length_ < capacity_ ? capacity_ - length_ : 0; }

  char* out_;
  size_t capacity_;
  size_t length_ = 0;
};

// va_list is an array type on x86-64; wrapping a copy lets helpers consume it.
struct Arguments {
  va_list ap;
};

enum class ArgSize { Default, Char, Short, Bits32, Bits64, Pointer };

struct Field {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  ArgSize size = ArgSize::Default;
  bool wide = false;  // "l" or "w" on a character or text conversion
  char conversion = 0;
};

// Widths and precisions past this are treated as this; no text gets near it.
const int kMaxFieldWidth = INT_MAX / 2;

int ParseNumber(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < kMaxFieldWidth) n = n * 10 + (*p - '0');
    ++p;
  }
  return n < kMaxFieldWidth ? n : kMaxFieldWidth;
}

void ParseField(const char*& p, Arguments& args, Field& field) {
  for (;; ++p) {
    if (*p == '-') field.left = true;
    else if (*p == '+') field.plus = true;
    else if (*p == ' ') field.space = true;
    else if (*p == '#') field.alternate = true;
    else if (*p == '0') field.zero = true;
    else break;
  }
  if (*p == '*') {
    ++p;
    int w = va_arg(args.ap, int);
    if (w < 0) {
      field.left = true;
      w = w == INT_MIN ? kMaxFieldWidth : -w;
    }
    field.width = w < kMaxFieldWidth ? w : kMaxFieldWidth;
  } else {
    field.width = ParseNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      int prec = va_arg(args.ap, int);
      field.precision = prec < 0 ? -1 : (prec < kMaxFieldWidth ? prec : kMaxFieldWidth);
    } else {
      field.precision = ParseNumber(p);
    }
  }
  switch (*p) {
    case 'h':
      ++p;
      if (*p == 'h') {
        ++p;
        field.size = ArgSize::Char;
      } else {
        field.size = ArgSize::Short;
      }
      break;
    case 'l':
      ++p;
      if (*p == 'l') {
        ++p;
        field.size = ArgSize::Bits64;
      } else {
        // long is 32-bit in the original runtime; callers pass LONG and DWORD.
        field.size = ArgSize::Bits32;
        field.wide = true;
      }
      break;
    case 'L':
    case 'j':
      ++p;
      field.size = ArgSize::Bits64;
      break;
    case 'w':
      ++p;
      field.wide = true;
      break;
    case 'z':
    case 't':
      ++p;
      field.size = ArgSize::Pointer;
      break;
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        p += 3;
        field.size = ArgSize::Bits64;
      } else if (p[1] == '3' && p[2] == '2') {
        p += 3;
        field.size = ArgSize::Bits32;
      } else {
        ++p;
        field.size = ArgSize::Pointer;
      }
      break;
    default:
      break;
  }
  field.conversion = *p;
}

int64_t ReadSigned(Arguments& args, ArgSize size) {
  switch (size) {
    case ArgSize::Char: return static_cast<signed char>(va_arg(args.ap, int));
    case ArgSize::Short: return static_cast<short>(va_arg(args.ap, int));
    case ArgSize::Bits64: return va_arg(args.ap, long long);
    case ArgSize::Pointer: return va_arg(args.ap, ptrdiff_t);
    default: return va_arg(args.ap, int);
  }
}

uint64_t ReadUnsigned(Arguments& args, ArgSize size) {
  switch (size) {
    case ArgSize::Char: return static_cast<unsigned char>(va_arg(args.ap, unsigned int));
    case ArgSize::Short: return static_cast<unsigned short>(va_arg(args.ap, unsigned int));
    case ArgSize::Bits64: return va_arg(args.ap, unsigned long long);
    case ArgSize::Pointer: return va_arg(args.ap, size_t);
    default: return va_arg(args.ap, unsigned int);
  }
}

// Writes body (already holding sign and prefix) padded to the field width.
// zeroAt is where zero padding goes in (after sign and prefix), or -1 when
// the field pads with spaces only.
void EmitPadded(Output& out, const Field& field, const char* body, size_t length, int zeroAt) {
  size_t width = size_t(field.width);
  size_t pad = width > length ? width - length : 0;
  if (field.left) {
    out.Put(body, length);
    out.Repeat(' ', pad);
  } else if (zeroAt >= 0) {
    out.Put(body, size_t(zeroAt));
    out.Repeat('0', pad);
    out.Put(body + zeroAt, length - size_t(zeroAt));
  } else {
    out.Repeat(' ', pad);
    out.Put(body, length);
  }
}

void EmitInteger(Output& out, const Field& field, uint64_t magnitude, bool negative, bool isSigned) {
  char conv = field.conversion;
  unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  int count = 0;
  for (uint64_t v = magnitude; v != 0; v /= base) digits[count++] = set[v % base];

  std::string body;
  if (isSigned) {
    if (negative) body += '-';
    else if (field.plus) body += '+';
    else if (field.space) body += ' ';
  }
  if (field.alternate && magnitude != 0 && base == 16) body += conv == 'X' ? "0X" : "0x";
  int prefix = int(body.size());
  int minDigits = field.precision < 0 ? 1 : field.precision;
  int zeros = minDigits > count ? minDigits - count : 0;
  if (field.alternate && base == 8 && zeros == 0) zeros = 1;
  body.append(size_t(zeros), '0');
  while (count > 0) body += digits[--count];
  // A precision turns zero padding off, as in every C runtime.
  int zeroAt = field.zero && field.precision < 0 ? prefix : -1;
  EmitPadded(out, field, body.data(), body.size(), zeroAt);
}

// One UTF-16 character (a unit, or a surrogate pair) as its ANSI byte.
char AnsiOf(const WCHAR* unit, int units) {
  char c = '?';
  WideCharToMultiByte(CP_ACP, 0, unit, units, &c, 1, nullptr, nullptr);
  return c;
}

void EmitWideText(Output& out, const Field& field, const WCHAR* text) {
  static const WCHAR kNull[] = u"(null)";
  if (text == nullptr) text = kNull;
  std::string body;
  size_t limit = field.precision < 0 ? SIZE_MAX : size_t(field.precision);
  for (const WCHAR* p = text; *p != 0 && body.size() < limit;) {
    int units = (*p >= 0xD800 && *p < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) ? 2 : 1;
    body += AnsiOf(p, units);
    p += units;
  }
  EmitPadded(out, field, body.data(), body.size(), -1);
}

void EmitText(Output& out, const Field& field, const char* text) {
  if (text == nullptr) text = "(null)";
  size_t length = 0;
  size_t limit = field.precision < 0 ? SIZE_MAX : size_t(field.precision);
  while (length < limit && text[length] != 0) ++length;
  EmitPadded(out, field, text, length, -1);
}

// The original runtime writes at least three exponent digits: 1.3e+002.
void WidenExponent(std::string& text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= text.size()) return;
  size_t digits = e + 2;  // past the sign
  size_t count = text.size() - digits;
  if (count < 3) text.insert(digits, 3 - count, '0');
}

void EmitFloat(Output& out, const Field& field, double value) {
  char format[24];
  int n = 0;
  format[n++] = '%';
  if (field.plus) format[n++] = '+';
  if (field.space) format[n++] = ' ';
  if (field.alternate) format[n++] = '#';
  format[n] = 0;
  if (field.precision >= 0) {
    std::snprintf(format + n, sizeof(format) - size_t(n), ".%d%c", field.precision, field.conversion);
  } else {
    format[n++] = field.conversion;
    format[n] = 0;
  }
  int length = std::snprintf(nullptr, 0, format, value);
  if (length < 0) return;
  std::string text(size_t(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, value);
  text.resize(size_t(length));

  bool finite = std::isfinite(value);
  char conv = field.conversion;
  if (finite && conv != 'f' && conv != 'F' && conv != 'a' && conv != 'A') WidenExponent(text);
  int zeroAt = -1;
  if (field.zero && finite) {
    zeroAt = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    if ((conv == 'a' || conv == 'A') && text.size() >= size_t(zeroAt) + 2) zeroAt += 2;  // after "0x"
  }
  EmitPadded(out, field, text.data(), text.size(), zeroAt);
}

void EmitConversion(Output& out, Field& field, Arguments& args, Dialect dialect) {
  switch (field.conversion) {
    case 'd':
    case 'i': {
      int64_t v = ReadSigned(args, field.size);
      uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
      EmitInteger(out, field, magnitude, v < 0, true);
      break;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      EmitInteger(out, field, ReadUnsigned(args, field.size), false, false);
      break;
    case 'p': {
      // Every pointer shows all 16 hexadecimal digits, in upper case and
      // without "0x"; a precision can only add leading zeros.
      uint64_t v = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
      field.conversion = 'X';
      field.alternate = false;
      if (field.precision < 16) field.precision = 16;
      EmitInteger(out, field, v, false, false);
      break;
    }
    case 'c':
    case 'C': {
      int c = va_arg(args.ap, int);
      bool wide = field.conversion == 'C' ? field.size != ArgSize::Short : field.wide;
      WCHAR unit = WCHAR(c);
      char byte = wide ? AnsiOf(&unit, 1) : char(c);
      EmitPadded(out, field, &byte, 1, -1);
      break;
    }
    case 's':
      if (field.wide) EmitWideText(out, field, va_arg(args.ap, const WCHAR*));
      else EmitText(out, field, va_arg(args.ap, const char*));
      break;
    case 'S':
      if (field.size == ArgSize::Short) EmitText(out, field, va_arg(args.ap, const char*));
      else EmitWideText(out, field, va_arg(args.ap, const WCHAR*));
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (dialect == Dialect::User32) {
        out.Put(field.conversion);
        break;
      }
      // long double is double in the original runtime; callers pass doubles.
      EmitFloat(out, field, va_arg(args.ap, double));
      break;
    case 'n':
      // Writing through a format is refused; the argument is still taken.
      (void)va_arg(args.ap, void*);
      break;
    default:
      // The original runtime writes an unknown conversion letter as it is.
      out.Put(field.conversion);
      break;
  }
}

}  // namespace

size_t FormatText(char* out, size_t capacity, const char* format, va_list args, Dialect dialect) {
  Output output(out, capacity);
  Arguments arguments;
  va_copy(arguments.ap, args);
  for (const char* p = format != nullptr ? format : ""; *p != 0; ++p) {
    if (*p != '%') {
      output.Put(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      output.Put('%');
      continue;
    }
    Field field;
    ParseField(p, arguments, field);
    if (*p == 0) break;
    EmitConversion(output, field, arguments, dialect);
  }
  va_end(arguments.ap);
  return output.length();
}

}  // namespace vnf_format

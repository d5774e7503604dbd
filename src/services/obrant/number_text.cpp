/*
 * Converts doubles and integers to and from text with '.' as the decimal point. The double
 * routines go through the C runtime and then swap the locale's point for '.' or back, while
 * integers are parsed by hand, so no locale touches them.
 */
#include "services/obrant/number_text.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The decimal point of the C runtime's current locale; "." in the C locale.
std::string LocaleDecimalPoint() {
  const std::lconv* conv = std::localeconv();
  // A missing or empty point is treated as the C locale's.
  if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == 0) return ".";
  return conv->decimal_point;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string FormatDoubleText(double value) {
  // A first pass with no buffer gives the length, so even a value such as 1e300 prints whole.
  int length = std::snprintf(nullptr, 0, "%lf", value);
  if (length <= 0) return "0.000000";
  std::string text(size_t(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), "%lf", value);
  text.resize(size_t(length));
  std::string point = LocaleDecimalPoint();
  if (point != ".") {
    size_t at = text.find(point);
    if (at != std::string::npos) text.replace(at, point.size(), ".");
  }
  return text;
}

double ParseDoubleText(const char* text) {
  if (text == nullptr) return 0.0;
  std::string point = LocaleDecimalPoint();
  std::string local(text);
  if (point != ".") {
    for (size_t at = local.find('.'); at != std::string::npos; at = local.find('.', at + point.size()))
      local.replace(at, 1, point);
  }
  char* end = nullptr;
  double value = std::strtod(local.c_str(), &end);
  // When no number is read, end stays at the start, and the result is 0.0 rather than an error.
  return end == local.c_str() ? 0.0 : value;
}

int ParseIntText(const char* text) {
  if (text == nullptr) return 0;
  while (IsSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + uint32_t(*text - '0');
  // Unsigned arithmetic wraps: "4294967295" gives -1, and "-5" gives 0u - 5, which converts back
  // to -5.
  return int(negative ? 0u - value : value);
}

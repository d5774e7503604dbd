// The printf engine behind the runtime shims (crt.h) and wsprintfA (text.h).
// Internal to the platform layer.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace vnf_format {

enum class Dialect {
  // The original C runtime: "%I64d", 32-bit "%ld", three-digit exponents.
  Runtime,
  // user32's wsprintfA: the same integer, text and pointer conversions, no
  // floating point (a float conversion is written out as its letter).
  User32,
};

// Formats into out[0..capacity) without a terminator and returns the length
// of the whole text, which may exceed capacity. out may be NULL when capacity
// is 0.
size_t FormatText(char* out, size_t capacity, const char* format, va_list args, Dialect dialect);

}  // namespace vnf_format

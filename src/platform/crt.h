// C runtime shims: where the original runtime's output differs from glibc's
// and the system depends on the text. Everything else uses the C library.
//
// The formatters below understand, beyond standard printf:
//   "%I64d", "%I64u", "%I64x", "%I64X" (64-bit), "%I32d", "%Id" (pointer-sized);
//   "%ld", "%lu", "%lx" take 32-bit values, long being 32-bit in the original;
//   "%ls", "%S", "%lc", "%C" take UTF-16 text and write it as Windows-1252;
//   "%p" writes all 16 hexadecimal digits of a pointer in upper case, zero
//   padded, with no "0x" (the original wrote 8 for its 32-bit pointers); a
//   width pads with spaces, a precision above 16 adds zeros;
//   "%e", "%g" write at least three exponent digits (1.3e+002).
// Infinities and NaNs are written as glibc writes them ("inf", "nan").
// "%n" writes nothing. The formats carry no printf attribute: the compiler
// would take "%I64d" for an error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// The original's truncating form: when the text fits with its terminator it is
// written terminated and its length returned; when it fits exactly, it is
// written without a terminator and its length returned; otherwise count
// characters are written, unterminated, and -1 is returned. A NULL buffer with
// count 0 returns the length the text needs.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);

// snprintf with the original runtime's conversions: always terminated when
// size is not 0, returns the length of the whole text (-1 past INT_MAX).
int crt_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int crt_snprintf(char* buffer, size_t size, const char* format, ...);

// The original's 32-bit atol: leading white space, an optional sign, decimal
// digits up to the first other character; clamps to 2147483647 and
// -2147483648 on overflow. NULL gives 0.
LONG crt_atol(const char* text);

// fopen for files in shared folders such as the temporary folder: never opens
// through a symbolic link, and a file it creates is readable and writable by
// the user only. NULL when the file cannot be opened.
std::FILE* crt_fopen_private(const char* path, const char* mode);
VNF_PLATFORM_END_EXPORTS

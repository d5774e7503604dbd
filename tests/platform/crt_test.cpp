/*
 * Checks the platform's printf-style formatting and its string-to-LONG conversion against fixed
 * expected outputs. The Format helper runs each case through crt_vsnprintf. The tests then cover
 * the conversions, the fact that %n stores nothing, the truncation rules of _snprintf and
 * crt_snprintf, and how crt_atol clamps to 32 bits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/crt.h"

namespace {

// Formats into a 512-byte buffer, which is far longer than any case here. So the returned count
// must equal the length of the terminated text; a mismatch is reported with the format that caused
// it.
std::string Format(const char* format, ...) {
  char out[512];
  va_list args;
  va_start(args, format);
  int n = crt_vsnprintf(out, sizeof(out), format, args);
  va_end(args);
  EXPECT_EQ(std::string(out).size(), size_t(n)) << format;
  return out;
}

// Builds a pointer from a plain number, so %p cases can state exact digits.
void* Pointer(uintptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

// Every Format call runs while the array is built; the loop only compares. Pointers print as at
// least 16 uppercase hex digits, and only %.20p widens that. Exponents keep three digits. %ls
// narrows UTF-16 to single bytes, writing '?' for a character it cannot map. An unknown %y prints
// as its letter, and a trailing lone % prints nothing.
TEST(CrtFormat, OriginalRuntimeConversions) {
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {Format("%I64d", INT64_MIN), "-9223372036854775808"},
      {Format("%I64u", UINT64_MAX), "18446744073709551615"},
      {Format("%I64X", 0xABCDEF0123456789ULL), "ABCDEF0123456789"},
      {Format("0x%0*I64X", 8, uint64_t(0x1234)), "0x00001234"},
      {Format("0x%0*I64X", 8, uint64_t(0x123456789ULL)), "0x123456789"},
      {Format("SetSize(%I64d)", int64_t(-1)), "SetSize(-1)"},
      {Format("%I32d|%Id|%zu", -7, ptrdiff_t(-8), size_t(9)), "-7|-8|9"},
      {Format("%ld|%lu|%lx", LONG(-2147483647 - 1), DWORD(4294967295u), DWORD(0xCAFE)), "-2147483648|4294967295|cafe"},
      {Format("%p", Pointer(0x1234)), "0000000000001234"},
      {Format("[0x%8.8p]", Pointer(0xABCDEF)), "[0x0000000000ABCDEF]"},
      {Format("[%20p]", Pointer(0xAB)), "[    00000000000000AB]"},
      {Format("[%-18p]", Pointer(0xAB)), "[00000000000000AB  ]"},
      {Format("%.20p", Pointer(1)), "00000000000000000001"},
      {Format("%p", nullptr), "0000000000000000"},
      {Format("%0.2g", 128.0), "1.3e+002"},
      {Format("%.3g", 0.0001234), "0.000123"},
      {Format("%.3g", 0.00001), "1e-005"},
      {Format("%g", 1e300), "1e+300"},
      {Format("%g", 0.5), "0.5"},
      {Format("%e", 1.5), "1.500000e+000"},
      {Format("%E", -2e100), "-2.000000E+100"},
      {Format("[%12.3e]", 1.5), "[  1.500e+000]"},
      {Format("[%012.3e]", -1.5), "[-01.500e+000]"},
      {Format("[%-11.1e]", 1.0), "[1.0e+000   ]"},
      {Format("%.2g,%.2f", 0.0, 0.5), "0,0.50"},
      {Format("%f|%.1f|%08.2f", 1.5, 2.25, -3.5), "1.500000|2.2|-0003.50"},
      {Format("%g|%f", 1.0 / 0.0, -1.0 / 0.0), "inf|-inf"},
      {Format("%5d|%-5d|%05d|%+d|% d|%.3d|%.0d", 42, 42, -42, 42, 42, 5, 0), "   42|42   |-0042|+42| 42|005|"},
      {Format("%#x|%#X|%#o|%o|%x", 255, 255, 8, 8, 0), "0xff|0XFF|010|10|0"},
      {Format("%hd|%hu|%hhd", 70000, 70000, 200), "4464|4464|-56"},
      {Format("%s|%.2s|%5s|%-5s|%s", "abc", "abc", "abc", "abc", static_cast<const char*>(nullptr)),
       "abc|ab|  abc|abc  |(null)"},
      {Format("%ls|%S|%.1ls", u"h\u00E9\u4E2D", u"\u20AC", u"xy"), "h\xE9?|\x80|x"},
      {Format("%c%lc%C", 'A', 0x20AC, 0xE9), "A\x80\xE9"},
      {Format("100%%|%*d|%-*d|%.*f", 4, 1, -3, 2, 1, 0.25), "100%|   1|2  |0.2"},
      {Format("%y|%"), "y|"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.got);
}

// %n still consumes its pointer argument, yet the output is only "ab" and target keeps 77.
TEST(CrtFormat, PercentNWritesNothing) {
  int target = 77;
  EXPECT_EQ("ab", Format("a%nb", &target));
  EXPECT_EQ(77, target);
}

// Each call is allowed 8 bytes of a 10-byte buffer filled with 'S', so out[8] staying 'S' shows
// nothing is written past the count. Exactly 8 characters return 8 with no terminator, and longer
// text returns -1. With a null buffer, a zero count returns the needed length, 5, and a nonzero
// count returns -1.
TEST(CrtFormat, VsnprintfTruncatesAsTheOriginal) {
  struct Case {
    const char* text;
    int result;
    const char* buffer;  // the 8 bytes after the call
  } cases[] = {
      {"abc", 3, "abc\0SSSS"},
      {"abcdefgh", 8, "abcdefgh"},  // fits exactly: no terminator
      {"abcdefghij", -1, "abcdefgh"},
  };
  for (const Case& c : cases) {
    char out[10];
    std::fill(out, out + 10, 'S');
    EXPECT_EQ(c.result, _snprintf(out, 8, "%s", c.text)) << c.text;
    EXPECT_EQ(std::string(c.buffer, 8), std::string(out, 8)) << c.text;
    EXPECT_EQ('S', out[8]) << c.text;
  }
  EXPECT_EQ(5, _snprintf(nullptr, 0, "%d", 12345));
  EXPECT_EQ(-1, _snprintf(nullptr, 4, "%d", 12345));
}

// With a count of 5, "abcdefghi" becomes "abcd" plus a terminator, yet the result is the full 9;
// out[5] stays untouched.
TEST(CrtFormat, SnprintfAlwaysTerminatesAndReportsTheWholeLength) {
  char out[6];
  std::fill(out, out + 6, 'S');
  EXPECT_EQ(9, crt_snprintf(out, 5, "%s", "abcdefghi"));
  EXPECT_STREQ("abcd", out);
  EXPECT_EQ('S', out[5]);
  EXPECT_EQ(3, crt_snprintf(nullptr, 0, "abc"));
}

// Leading whitespace and one sign are skipped, and reading stops at the first non-digit. Values
// outside 32 bits clamp to INT32_MAX or INT32_MIN. No digits, an empty string, a sign before a
// space, or null all give 0.
TEST(CrtAtol, Is32BitAndClampsOnOverflow) {
  struct Case {
    const char* text;
    LONG value;
  } cases[] = {
      {"123", 123},
      {"  -42abc", -42},
      {"+7", 7},
      {"\t\n 5", 5},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
      {"0012", 12},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {nullptr, 0},
  };
  // A null text is shown as "NULL" so the failure message never streams a null char pointer.
  for (const Case& c : cases) EXPECT_EQ(c.value, crt_atol(c.text)) << (c.text != nullptr ? c.text : "NULL");
}

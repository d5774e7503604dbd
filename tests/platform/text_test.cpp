/*
 * Checks the text conversions and string helpers: 1252 as the ANSI page, UTF-8 both ways, and the
 * count, buffer and error rules of MultiByteToWideChar and WideCharToMultiByte. Also covered are
 * per-unit wide case mapping and collation, and the user32 string calls. ToWide and ToBytes
 * convert in two passes, first asking the size with a null output, then expecting the second call
 * to fill exactly that many units. Wsprintf returns both the count and the text of wvsprintfA.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <string>

#include "platform/debug.h"
#include "platform/text.h"

namespace {

std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
  std::u16string out(size_t(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(n, MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), &out[0], n));
  }
  return out;
}

std::string ToBytes(UINT codePage, const std::u16string& wide) {
  int n = WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  if (n > 0) {
    EXPECT_EQ(n, WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr));
  }
  return out;
}

struct Formatted {
  int n;
  std::string text;
};

Formatted Wsprintf(const char* format, ...) {
  // 1024 characters is the most wsprintf writes, as the last test shows.
  char out[1024];
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(out, format, args);
  va_end(args);
  return {n, out};
}

}  // namespace

// CP_ACP is 1252 here, as GetACP confirms below. Some bytes such as 0x81 and 0x8D map to the unit
// of the same value. Either way each byte from 1 to 255 gives one unit and converts back to
// itself.
TEST(CodePage1252, EveryByteMapsAndRoundTrips) {
  struct Case {
    BYTE byte;
    WCHAR unit;
  } cases[] = {
      {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x8A, 0x0160},
      {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x92, 0x2019}, {0x99, 0x2122}, {0x9D, 0x009D},
      {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(1, c.unit), ToWide(CP_ACP, std::string(1, char(c.byte)))) << int(c.byte);
  }
  for (int b = 1; b < 256; ++b) {
    std::u16string wide = ToWide(1252, std::string(1, char(b)));
    ASSERT_EQ(1u, wide.size()) << b;
    EXPECT_EQ(std::string(1, char(b)), ToBytes(CP_ACP, wide)) << b;
  }
}

TEST(CodePage1252, CharactersOutsideBecomeTheDefaultCharacter) {
  struct Case {
    std::u16string wide;
    std::string bytes;
    BOOL usedDefault;
  } cases[] = {
      {u"a\u20AC\u00FF", "a\x80\xFF", FALSE},
      {u"\u0080", "?", TRUE},  // byte 0x80 is the euro sign, not U+0080
      {u"\u4E2D\u0100", "??", TRUE},
      {u"\U0001F600x", "?x", TRUE},  // one character, one '?'
      {u"\xD800x", "?x", TRUE},      // a lone surrogate
  };
  for (const Case& c : cases) {
    char out[8] = {};
    // Starts at 7 so that both FALSE and TRUE must come from the call.
    BOOL used = 7;
    int n = WideCharToMultiByte(CP_ACP, 0, c.wide.data(), int(c.wide.size()), out, 8, nullptr, &used);
    EXPECT_EQ(c.bytes, std::string(out, size_t(n > 0 ? n : 0)));
    EXPECT_EQ(c.usedDefault, used);
  }
  char out[4] = {};
  // A caller-given default replaces '?', so U+4E2D becomes '*'.
  EXPECT_EQ(2, WideCharToMultiByte(CP_ACP, 0, u"\u4E2Dz", 2, out, 4, "*", nullptr));
  EXPECT_EQ("*z", std::string(out, 2));
}

TEST(CodePage, CountForms) {
  WCHAR wide[8];
  // -1 includes the terminator in the count and the output.
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, nullptr, 0));
  std::fill(wide, wide + 8, WCHAR(0xEEEE));
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, wide, 8));
  EXPECT_EQ(std::u16string(u"abc", 4), std::u16string(wide, 4));
  // A counted form writes no terminator.
  std::fill(wide, wide + 8, WCHAR(0xEEEE));
  EXPECT_EQ(2, MultiByteToWideChar(CP_ACP, 0, "abc", 2, wide, 8));
  EXPECT_EQ(WCHAR(0xEEEE), wide[2]);

  char bytes[8];
  EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr));
  std::fill(bytes, bytes + 8, 'X');
  EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, u"abc", -1, bytes, 8, nullptr, nullptr));
  EXPECT_STREQ("abc", bytes);
  // The euro sign needs three UTF-8 bytes.
  EXPECT_EQ(3, WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, nullptr, 0, nullptr, nullptr));
}

TEST(CodePage, ShortOutputFailsWithoutWritingOutsideTheBuffer) {
  WCHAR wide[6];
  std::fill(wide, wide + 6, WCHAR(0xEEEE));
  SetLastError(0);
  // "abcd" with -1 needs five units but only three are offered; the units on either side of the
  // window stay as filled.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abcd", -1, wide + 1, 3));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(WCHAR(0xEEEE), wide[0]);
  EXPECT_EQ(WCHAR(0xEEEE), wide[4]);

  // A surrogate pair is never split.
  std::fill(wide, wide + 6, WCHAR(0xEEEE));
  // 'a' plus the four-byte character needs three units, and only two are offered.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, wide + 1, 2));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(WCHAR(0xEEEE), wide[3]);

  char bytes[6];
  std::fill(bytes, bytes + 6, 'X');
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, bytes + 1, 3, nullptr, nullptr));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ('X', bytes[0]);
  EXPECT_EQ('X', bytes[2]);  // the three bytes of the euro sign do not fit in two
  EXPECT_EQ('X', bytes[4]);
}

// Each call returns 0, and the last error tells a bad argument from bad flags.
TEST(CodePage, RejectsBadArgumentsAsWin32) {
  WCHAR wide[4];
  char bytes[4];
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  } cases[] = {
      {"unknown code page", [&] { return MultiByteToWideChar(437, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"NULL text", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"zero count", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"count -2", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"NULL output", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {"MB_COMPOSITE", [&] { return MultiByteToWideChar(CP_ACP, MB_COMPOSITE, "a", 1, wide, 4); },
       ERROR_INVALID_FLAGS},
      {"UTF-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); },
       ERROR_INVALID_FLAGS},
      {"NULL wide text", [&] { return WideCharToMultiByte(CP_ACP, 0, nullptr, 1, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"NULL ANSI output", [&] { return WideCharToMultiByte(CP_ACP, 0, u"a", 1, nullptr, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"composition",
       [&] { return WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, u"a", 1, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"UTF-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared before each call so a stale code cannot pass.
    SetLastError(0);
    EXPECT_EQ(0, c.call()) << c.what;
    EXPECT_EQ(c.error, GetLastError()) << c.what;
  }
}

TEST(CodePageUtf8, ConvertsBothWaysWithSurrogatePairs) {
  std::string bytes = "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string wide = u"h\u00E9\u20AC\U0001F600";
  EXPECT_EQ(wide, ToWide(CP_UTF8, bytes));
  EXPECT_EQ(bytes, ToBytes(CP_UTF8, wide));
}

TEST(CodePageUtf8, IllFormedInputGivesReplacementsOrFails) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"\xC3", u"\uFFFD"},
      {"\xE2\x82" "A", u"\uFFFDA"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // an overlong form
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF" "a", u"\uFFFDa"},
  };
  // A truncated sequence gives one replacement. Bytes that can never begin a valid sequence at
  // that point give one per byte, as with the encoded surrogate, the overlong form and the value
  // above U+10FFFF. With MB_ERR_INVALID_CHARS each input fails instead.
  for (const Case& c : cases) {
    EXPECT_EQ(c.wide, ToWide(CP_UTF8, c.bytes)) << c.bytes;
    WCHAR out[8];
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), out, 8));
    EXPECT_EQ(DWORD(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
  }
  // A lone low surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, unless WC_ERR_INVALID_CHARS
  // asks for failure.
  EXPECT_EQ("\xEF\xBF\xBD" "a", ToBytes(CP_UTF8, u"\xDC00" "a"));
  char out[8];
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, out, 8, nullptr, nullptr));
  EXPECT_EQ(DWORD(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
}

TEST(AnsiCodePage, HasNoLeadBytes) {
  // 1252 is a single-byte page, so no byte starts a two-byte character.
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsDBCSLeadByte(BYTE(b))) << b;
  EXPECT_EQ(1252u, GetACP());
}

TEST(WideText, LengthAndSpan) {
  EXPECT_EQ(0u, wcslen(u""));
  EXPECT_EQ(5u, wcslen(u"p12_b"));
  // wcscspn gives the index of the first unit found in the set, or the whole length when none is.
  // "p12_b" stops at '1', index 1.
  EXPECT_EQ(1u, wcscspn(u"p12_b", u"0123456789"));
  EXPECT_EQ(3u, wcscspn(u"abc", u"0123456789"));
  EXPECT_EQ(0u, wcscspn(u"abc", u"a"));
}

TEST(WideText, CaseMappingIsPerUnit) {
  EXPECT_EQ(u'a', towlower(u'A'));
  EXPECT_EQ(u'Z', towupper(u'z'));
  EXPECT_EQ(u'1', towlower(u'1'));
  // A surrogate unit comes back unchanged, because mapping looks at one unit and never at a pair.
  EXPECT_EQ(WCHAR(0xD801), towlower(WCHAR(0xD801)));
  // The locale switch is process-wide and stays for later tests; the non-ASCII mappings are
  // checked only after it.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(u'\u00E9', towlower(u'\u00C9'));
  EXPECT_EQ(u'\u0178', towupper(u'\u00FF'));
}

TEST(WideText, CollatesByCodePoint) {
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(0, wcscoll(u"abc", u"abc"));
  EXPECT_LT(wcscoll(u"abc", u"abd"), 0);
  EXPECT_GT(wcscoll(u"b", u"abc"), 0);
  // As UTF-16 units U+FFFF would sort after the surrogates of U+10000.
  EXPECT_LT(wcscoll(u"\uFFFF", u"\U00010000"), 0);
}

TEST(User32Text, LstrlenA) {
  // A null string counts as zero length.
  EXPECT_EQ(0, lstrlenA(nullptr));
  EXPECT_EQ(0, lstrlenA(""));
  EXPECT_EQ(3, lstrlenA("abc"));
}

TEST(User32Text, WsprintfFormats) {
  struct Case {
    Formatted got;
    const char* expected;
  } cases[] = {
      {Wsprintf("%.2d.%.2d.%.2d.%.2d", 1, 2, 30, 400), "01.02.30.400"},
      {Wsprintf("Unknown(%d,%x)", 0x1234567, 0x1234567), "Unknown(19088743,1234567)"},
      {Wsprintf("%ld|%lu|%lx|%X", LONG(-5), DWORD(4000000000u), DWORD(0xBEEF), 0xBEEFu), "-5|4000000000|beef|BEEF"},
      {Wsprintf("[%5d][%-5d][%05u][%c][%s][%.2s]", 42, 42, 7u, 'Q', "text", "text"),
       "[   42][42   ][00007][Q][text][te]"},
      {Wsprintf("%i %hd %#x %ls", -1, 70000, 255, u"\u00E9"), "-1 4464 0xff \xE9"},
  };
  // '%hd' narrows 70000 to a short, 70000 − 65536 = 4464. '%ls' converts the wide text to the ANSI
  // page, so é becomes byte 0xE9. The count excludes the terminator.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.got.text);
    EXPECT_EQ(int(std::string(c.expected).size()), c.got.n) << c.expected;
  }
}

TEST(User32Text, WsprintfStopsAt1024CharactersWithTheTerminator) {
  std::string longText(2000, 'x');
  std::string out(1100, 'S');
  // 2000 characters are cut to 1023 plus a terminator, and the 'S' at index 1024 shows nothing was
  // written past 1024.
  EXPECT_EQ(1023, wsprintfA(&out[0], "%s", longText.c_str()));
  EXPECT_EQ(std::string(1023, 'x'), out.substr(0, 1023));
  EXPECT_EQ('\0', out[1023]);
  EXPECT_EQ('S', out[1024]);
}

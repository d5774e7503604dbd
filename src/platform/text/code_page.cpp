// Code-page conversion: Windows-1252 (the ANSI code page) and UTF-8, with
// Win32's argument checks, counts and last-error codes.
#include <cstring>

#include "platform/debug.h"
#include "platform/text.h"

namespace {

enum class Page { Windows1252, Utf8, Unknown };

Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case CP_WINDOWS_1252: return Page::Windows1252;
    case CP_UTF8: return Page::Utf8;
    default: return Page::Unknown;
  }
}

// Bytes 0x80-0x9F of Windows-1252. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, as Windows maps them.
const WCHAR k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

WCHAR UnitOf1252(BYTE b) { return (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : WCHAR(b); }

// The 1252 byte of a code point, or -1 when the code page has none.
int ByteOf1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == c) return 0x80 + i;
  return -1;
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

// Collects output units into a caller's buffer of `capacity` units, or only
// counts them when capacity is 0 (the size query). A unit group that does not
// fit whole fails the conversion with ERROR_INSUFFICIENT_BUFFER.
template <typename Unit>
class Sink {
 public:
  Sink(Unit* out, int capacity) : out_(out), capacity_(capacity) {}

  bool Put(const Unit* units, int n) {
    if (capacity_ != 0) {
      if (n > capacity_ - count_) {
        failed_ = true;
        return false;
      }
      for (int i = 0; i < n; ++i) out_[count_ + i] = units[i];
    }
    count_ += n;
    return true;
  }
  bool failed() const { return failed_; }
  int count() const { return count_; }

 private:
  Unit* out_;
  int capacity_;
  int count_ = 0;
  bool failed_ = false;
};

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

bool PutCodePoint(Sink<WCHAR>& sink, char32_t c) {
  if (c < 0x10000) {
    WCHAR unit = WCHAR(c);
    return sink.Put(&unit, 1);
  }
  c -= 0x10000;
  WCHAR pair[2] = {WCHAR(0xD800 + (c >> 10)), WCHAR(0xDC00 + (c & 0x3FF))};
  return sink.Put(pair, 2);
}

// Decodes one UTF-8 sequence at bytes[i]. Returns the code point, or
// U+FFFD for an ill-formed sequence, which then covers only its longest
// well-formed prefix (the offending byte starts the next sequence).
char32_t DecodeUtf8(const BYTE* bytes, size_t n, size_t& i, bool& valid) {
  BYTE b0 = bytes[i++];
  valid = true;
  if (b0 < 0x80) return b0;
  int need;
  char32_t c;
  BYTE lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    valid = false;
    return 0xFFFD;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= n || bytes[i] < lo || bytes[i] > hi) {
      valid = false;
      return 0xFFFD;
    }
    c = (c << 6) | (bytes[i++] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return c;
}

int EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte, WCHAR* wide,
                        int cchWide) {
  Page page = PageOf(codePage);
  if (page == Page::Unknown) return Fail(ERROR_INVALID_PARAMETER);
  if (multiByte == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWide < 0 ||
      (cchWide != 0 && wide == nullptr) ||
      (cchWide != 0 && static_cast<const void*>(multiByte) == static_cast<const void*>(wide)))
    return Fail(ERROR_INVALID_PARAMETER);
  if (page == Page::Utf8) {
    if ((flags & ~DWORD(MB_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
  } else {
    // Decomposition (MB_COMPOSITE) is not offered.
    if ((flags & ~DWORD(MB_PRECOMPOSED | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS)) != 0)
      return Fail(ERROR_INVALID_FLAGS);
  }
  size_t n = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : size_t(cbMultiByte);
  if (n > size_t(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);

  const BYTE* bytes = reinterpret_cast<const BYTE*>(multiByte);
  Sink<WCHAR> sink(wide, cchWide);
  if (page == Page::Windows1252) {
    for (size_t i = 0; i < n; ++i) {
      WCHAR unit = UnitOf1252(bytes[i]);
      if (!sink.Put(&unit, 1)) break;
    }
  } else {
    for (size_t i = 0; i < n;) {
      bool valid;
      char32_t c = DecodeUtf8(bytes, n, i, valid);
      if (!valid && (flags & MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      if (!PutCodePoint(sink, c)) break;
    }
  }
  if (sink.failed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return sink.count();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int cchWide, char* multiByte,
                        int cbMultiByte, const char* defaultChar, BOOL* usedDefaultChar) {
  Page page = PageOf(codePage);
  if (page == Page::Unknown) return Fail(ERROR_INVALID_PARAMETER);
  if (wide == nullptr || cchWide == 0 || cchWide < -1 || cbMultiByte < 0 ||
      (cbMultiByte != 0 && multiByte == nullptr) ||
      (cbMultiByte != 0 && static_cast<const void*>(multiByte) == static_cast<const void*>(wide)))
    return Fail(ERROR_INVALID_PARAMETER);
  if (page == Page::Utf8) {
    if ((flags & ~DWORD(WC_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  } else {
    // No best fit is ever made; composition (WC_COMPOSITECHECK and the flags
    // that go with it) is not offered.
    if ((flags & ~DWORD(WC_NO_BEST_FIT_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
  }
  size_t n = cchWide == -1 ? wcslen(wide) + 1 : size_t(cchWide);
  if (n > size_t(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);

  Sink<char> sink(multiByte, cbMultiByte);
  bool usedDefault = false;
  for (size_t i = 0; i < n;) {
    char32_t c = wide[i++];
    bool lone = false;
    if (IsHighSurrogate(c) && i < n && IsLowSurrogate(wide[i])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(wide[i++]) - 0xDC00);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      lone = true;
    }
    char bytes[4];
    int count;
    if (page == Page::Windows1252) {
      int b = lone ? -1 : ByteOf1252(c);
      if (b < 0) {
        usedDefault = true;
        bytes[0] = defaultChar != nullptr ? defaultChar[0] : '?';
      } else {
        bytes[0] = char(b);
      }
      count = 1;
    } else {
      if (lone) {
        if ((flags & WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_NO_UNICODE_TRANSLATION);
        c = 0xFFFD;
      }
      count = EncodeUtf8(c, bytes);
    }
    if (!sink.Put(bytes, count)) break;
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (sink.failed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return sink.count();
}

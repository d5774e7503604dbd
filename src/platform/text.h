// Text: UTF-16 versions of the C runtime's wide-text functions, code-page
// conversion (CP_ACP is Windows-1252, CP_UTF8 for file paths) and user32's
// string helpers. The C runtime shims whose output differs between glibc and
// the original runtime are in platform/crt.h.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_WINDOWS_1252 1252
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// UTF-16 units; these overload the wchar_t functions of the C runtime.
size_t wcslen(const WCHAR* s);
size_t wcscspn(const WCHAR* s, const WCHAR* reject);
// Per UTF-16 unit under the C runtime's current locale; a unit whose mapping
// leaves the 16-bit range, and every surrogate, maps to itself.
WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
// Collates under the C runtime's current locale (setlocale(LC_ALL, "")), by
// code point: surrogate pairs are joined before the comparison.
int wcscoll(const WCHAR* a, const WCHAR* b);

// Code pages CP_ACP, CP_THREAD_ACP and 1252 (Windows-1252: every byte maps,
// the five bytes the code page leaves undefined to U+0081, U+008D, U+008F,
// U+0090 and U+009D), and CP_UTF8. Counts of -1 include the terminator; an
// output size of 0 asks for the size needed; a short output fails with
// ERROR_INSUFFICIENT_BUFFER after filling what fits, never writing past it.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte, WCHAR* wide,
                        int cchWide);
// Towards Windows-1252 a character outside the code page becomes the default
// character ('?' unless one is given), a surrogate pair one such character:
// unlike Win32 no best-fit mapping is made. Towards UTF-8 a lone surrogate
// becomes U+FFFD, or fails with WC_ERR_INVALID_CHARS.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int cchWide, char* multiByte,
                        int cbMultiByte, const char* defaultChar, BOOL* usedDefaultChar);
// The ANSI code page has no lead bytes.
BOOL IsDBCSLeadByte(BYTE c);
UINT GetACP();

// user32's string helpers. lstrlenA of NULL is 0.
int lstrlenA(const char* s);
// -1, 0 or 1. Texts compare by their bytes as unsigned values, not by the
// user's locale as on Win32, so equal texts give 0 as there but the order of
// unequal ones may differ. NULL sorts before every text, and equals NULL.
int lstrcmpA(const char* a, const char* b);
// Copies at most maxLength - 1 characters and always terminates (nothing is
// written for maxLength 0). Returns to, or NULL when to or from is NULL.
char* lstrcpynA(char* to, const char* from, int maxLength);
// wsprintfA writes at most 1,024 characters with the terminator, as on Win32,
// and returns the count written without it. It knows the integer, character,
// string and pointer conversions; "%ld" and "%lu" take 32-bit values, as on
// Win32. It has no floating-point conversions.
int wsprintfA(char* buffer, const char* format, ...);
int wvsprintfA(char* buffer, const char* format, va_list args);

VNF_PLATFORM_END_EXPORTS

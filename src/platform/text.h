// Text: UTF-16 versions of the C runtime's wide-text functions, code-page
// conversion (CP_ACP is Windows-1252) and the C runtime shims whose output
// differs between glibc and the original runtime.
#pragma once

#include <cstdarg>

#include "platform/win_types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008

// UTF-16 units; these overload the wchar_t functions of the C runtime.
size_t wcslen(const WCHAR* s);
size_t wcscspn(const WCHAR* s, const WCHAR* reject);
WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
// Collates under the C runtime's current locale (setlocale(LC_ALL, "")).
int wcscoll(const WCHAR* a, const WCHAR* b);

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte, WCHAR* wide,
                        int cchWide);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int cchWide, char* multiByte,
                        int cbMultiByte, const char* defaultChar, BOOL* usedDefaultChar);
BOOL IsDBCSLeadByte(BYTE c);

// Windows and device contexts. There is no display here: no window is ever
// active, no device context can be had, and the system palette is empty.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
typedef PALETTEENTRY* LPPALETTEENTRY;

// NULL: no window is active.
HWND GetActiveWindow();
// NULL: no device context exists, for a window or for the screen.
HDC GetDC(HWND hWnd);
// 1 when the device context was released, 0 otherwise (always 0 here).
int ReleaseDC(HWND hWnd, HDC hDC);
// The number of entries copied; 0 here, and entries stays untouched.
UINT GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);

VNF_PLATFORM_END_EXPORTS

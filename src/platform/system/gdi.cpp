/*
 * GDI calls answer as if there were no active window, device context or palette.
 */
#include "platform/gdi.h"

HWND GetActiveWindow() { return nullptr; }

HDC GetDC(HWND) { return nullptr; }

int ReleaseDC(HWND, HDC) { return 0; }

UINT GetSystemPaletteEntries(HDC, UINT, UINT, LPPALETTEENTRY) { return 0; }

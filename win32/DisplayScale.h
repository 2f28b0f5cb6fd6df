// The display scale the window is drawn at. The layout is designed at 96 pixels per inch, in a
// bitmap face that has no glyphs for other sizes, so the window draws it at one pixel per
// layout pixel and enlarges that picture by a whole factor: the monitor's scale rounded to the
// nearest whole number, halves up (100 and 125 %: 1; 150 to 225 %: 2; 250 to 325 %: 3).
//
// The per-monitor functions of Windows 10 (version 1607 on) are looked up when the program
// starts, so that it still runs on older Windows, where the manifest makes it system-aware and
// the system's DPI is every monitor's.
#pragma once

#include <windows.h>

inline constexpr UINT kLayoutDpi = 96;

// The whole factor for a monitor of `dpi` pixels per inch; at least 1.
constexpr int LayoutScale(UINT dpi) {
    const int scale = static_cast<int>((dpi + kLayoutDpi / 2) / kLayoutDpi);
    return scale < 1 ? 1 : scale;
}
static_assert(LayoutScale(96) == 1 && LayoutScale(120) == 1 && LayoutScale(144) == 2 &&
              LayoutScale(192) == 2 && LayoutScale(216) == 2 && LayoutScale(240) == 3 &&
              LayoutScale(0) == 1);

// The DPI of the monitor `window` is on; the system's where Windows has no per-monitor DPI.
UINT DpiOfWindow(HWND window);

// The frame of a window whose client area is `client`, for a monitor of `dpi`.
RECT FrameForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi);

/*
 * Prefers user32's per-monitor DPI functions and falls back to the older calls when the lookup
 * yields null or the call fails. Each lookup runs once, at the first use, and its result, null
 * included, stays in a function-local static.
 */
#include "win32/DisplayScale.h"

namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// A function of user32 that this Windows may lack; null then.
template <typename Call>
Call User32Call(const char* name) {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32 != nullptr
               ? reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
               : nullptr;
}

}  // namespace

UINT DpiOfWindow(HWND window) {
    static const auto getDpiForWindow = User32Call<GetDpiForWindowCall>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    // With no screen DC or no value from it, 96 is returned, which LayoutScale turns into a factor
    // of 1.
    return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

RECT FrameForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi =
        User32Call<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi");
    // A failed call leads to the same fallback as a missing function; that frame takes no account
    // of `dpi`.
    if (adjustForDpi == nullptr || adjustForDpi(&client, style, FALSE, exStyle, dpi) == FALSE) {
        ::AdjustWindowRectEx(&client, style, FALSE, exStyle);
    }
    return client;
}

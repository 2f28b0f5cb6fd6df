// Looks at the running program's window from outside, as the smoke test under Xvfb does:
//   window_probe inspect   the window as it opens on the no-device screen
//   window_probe refresh   device-node changes lead to one refresh, 500 ms after the last
//   window_probe close     the title-bar close ends the program
// Prints what it sees; exits 1 when a check fails, 2 when the window is not there.
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/WindowLayout.h"
#include "win32/ControlIds.h"

namespace {

constexpr const char* kCaption = "Tolvi R9 M.2 SSD Enclosure Tool EN v1.0";
constexpr DWORD kFindTimeoutMs = 30000;
constexpr DWORD kPollMs = 5;

int failures = 0;

void Check(bool ok, const char* what, const std::string& seen) {
    std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", what, seen.c_str());
    failures += ok ? 0 : 1;
}

std::string Text(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

HWND FindMainWindow() {
    for (DWORD waited = 0; waited < kFindTimeoutMs; waited += 50) {
        if (HWND window = FindWindowA(nullptr, kCaption)) {
            if (IsWindowVisible(window) != FALSE) {
                return window;
            }
        }
        Sleep(50);
    }
    return nullptr;
}

HWND NoDeviceGroup(HWND window) {
    return GetDlgItem(window, GroupWindowId(kScreenNoDevice));
}

int Inspect(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    Check(client.right == kClientWidth && client.bottom == kClientHeight, "client area",
          std::to_string(client.right) + " x " + std::to_string(client.bottom));

    const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) != 0 &&
              (style & WS_MINIMIZEBOX) != 0 && (style & WS_MAXIMIZEBOX) == 0 &&
              (style & WS_THICKFRAME) == 0,
          "single border, system menu and minimize box only", std::to_string(style));

    RECT frame;
    GetWindowRect(window, &frame);
    const int dx = (frame.left + frame.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
    const int dy = (frame.top + frame.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
    Check(std::abs(dx) <= 1 && std::abs(dy) <= 1, "centred on the desktop",
          "off by " + std::to_string(dx) + ", " + std::to_string(dy));

    const HWND owner = GetWindow(window, GW_OWNER);
    Check(owner != nullptr && Text(owner) == kApplicationTitle, "task-bar title",
          owner != nullptr ? Text(owner) : "no owner");

    for (std::size_t screen = 0; screen < kScreenCount; ++screen) {
        const HWND group = GetDlgItem(window, GroupWindowId(screen));
        const bool visible = group != nullptr && IsWindowVisible(group) != FALSE;
        if (screen == kScreenNoDevice || visible) {
            Check(visible == (screen == kScreenNoDevice), "visible screen",
                  kScreenLayout[screen].groupName);
        }
    }
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        const std::string text =
            Text(GetDlgItem(NoDeviceGroup(window), RowWindowId(kScreenNoDevice, row)));
        std::string expected;
        for (const char16_t* c = kScreenLayout[kScreenNoDevice].rows[row].caption; *c; ++c) {
            expected.push_back(static_cast<char>(*c));
        }
        Check(text == expected, "no-device row", "\"" + text + "\"");
    }
    for (ControlId id : {ControlId::TntBtn_upd, ControlId::TntBtn_exit}) {
        const HWND button = GetDlgItem(window, ControlWindowId(static_cast<std::size_t>(id)));
        Check(button != nullptr && IsWindowVisible(button) == FALSE, "button hidden",
              LayoutOf(id).name);
    }
    return failures == 0 ? 0 : 1;
}

// Hides the no-device screen behind the program's back and sends `events` device-node
// changes `spacingMs` apart. A refresh shows the screen again; returns the milliseconds from
// the first change until then, or -1.
long RefreshDelay(HWND window, int events, DWORD spacingMs) {
    const HWND group = NoDeviceGroup(window);
    ShowWindow(group, SW_HIDE);
    const DWORD start = GetTickCount();
    for (int i = 0; i < events; ++i) {
        if (i > 0) {
            Sleep(spacingMs);
        }
        const LRESULT result = SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        if (result != 0 || IsWindowVisible(group) != FALSE) {
            return -1;  // handled at once instead of by the timer
        }
    }
    while (GetTickCount() - start < 5000) {
        if (IsWindowVisible(group) != FALSE) {
            return static_cast<long>(GetTickCount() - start);
        }
        Sleep(kPollMs);
    }
    return -1;
}

int Refresh(HWND window) {
    const long single = RefreshDelay(window, 1, 0);
    Check(single >= 480 && single <= 2000, "one change, one refresh 500 ms later",
          std::to_string(single) + " ms");
    const long burst = RefreshDelay(window, 3, 200);
    Check(burst >= 880 && burst <= 2500,
          "three changes 200 ms apart, refresh 500 ms after the last",
          std::to_string(burst) + " ms");
    return failures == 0 ? 0 : 1;
}

int Close(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    for (DWORD waited = 0; waited < 10000; waited += 50) {
        if (IsWindow(window) == FALSE) {
            Check(true, "closed", "the window is gone");
            return 0;
        }
        Sleep(50);
    }
    Check(false, "closed", "the window is still there");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_probe inspect|refresh|close\n");
        return 2;
    }
    const HWND window = FindMainWindow();
    if (window == nullptr) {
        std::printf("FAIL no window titled \"%s\"\n", kCaption);
        return 2;
    }
    const std::string command = argv[1];
    const int result = command == "inspect"   ? Inspect(window)
                       : command == "refresh" ? Refresh(window)
                       : command == "close"   ? Close(window)
                                              : 2;
    std::fflush(stdout);
    return result;
}

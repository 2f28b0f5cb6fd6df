// The console program's hold of an update: while it lasts, a hidden top-level window of the
// program refuses the end of the session (a console program gets no WM_QUERYENDSESSION
// otherwise); once it has ended, the window is gone. Needs a display: wine makes no top-level
// window without one.
#include <gtest/gtest.h>

#include <vector>

#include "app/cli/win32/SessionEndWindow.h"
#include "app/cli/win32/Win32Console.h"

namespace {

BOOL CALLBACK CollectSessionWindow(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && GetClassNameW(window, name, 64) != 0 &&
        std::wstring(name) == kSessionEndWindowClass) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}

// The program's top-level windows of the session-end class, as Windows lists them when it
// asks every top-level window whether the session may end.
std::vector<HWND> SessionWindows() {
    std::vector<HWND> found;
    EnumWindows(CollectSessionWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(ConsoleSessionEnd, RefusedWhileTheUpdateIsHeldOnly) {
    ConsoleControlHold hold;
    EXPECT_TRUE(SessionWindows().empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hold.Hold();
        const std::vector<HWND> windows = SessionWindows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(IsWindowVisible(windows[0]), FALSE);
        DWORD_PTR answer = TRUE;
        ASSERT_NE(SendMessageTimeoutW(windows[0], WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                      SMTO_ABORTIFHUNG, 5000, &answer),
                  0);
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE));
        EXPECT_FALSE(hold.Release());
        EXPECT_TRUE(SessionWindows().empty());
    }
}

}  // namespace

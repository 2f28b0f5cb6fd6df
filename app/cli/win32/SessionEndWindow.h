// The console program's stand-in for a main window while the firmware is written: a hidden
// top-level window on a thread of its own that refuses the end of the session and names the
// update as the reason. Without it the end of the session would not wait for the update:
// Windows sends WM_QUERYENDSESSION to top-level windows only (the device-event window is
// message-only), gives a program that has loaded user32 no log-off or shut-down console event,
// and the update's own thread pumps no messages while it runs.
#pragma once

#include <windows.h>

#include <thread>

class SessionEndWindow {
public:
    // Starts the thread and returns once its window exists, or could not be made (then
    // Handle() is null and nothing is refused: without a window station there is no session
    // to end).
    SessionEndWindow();
    // Lets the session end again: closes the window and waits for its thread.
    ~SessionEndWindow();
    SessionEndWindow(const SessionEndWindow&) = delete;
    SessionEndWindow& operator=(const SessionEndWindow&) = delete;

    HWND Handle() const { return window_; }

private:
    void Run(HANDLE ready);

    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

// The window class, by which the tests find the window.
inline constexpr wchar_t kSessionEndWindowClass[] = L"KorvantFwUpdateCliSession";

// The user-interface port on Windows: the application's message pump, message boxes without
// owner, OutputDebugStringA, window timers and device notifications on the main window.
#pragma once

#include "platform/UiHost.h"

class Win32Application;
class Win32MainWindow;

class Win32UiHost : public UiHost {
public:
    Win32UiHost(Win32Application& application, Win32MainWindow& window)
        : application_(application), window_(window) {}

    void ProcessMessages() override;
    int ShowMessageA(const char* text, const char* caption, std::uint32_t style) override;
    int ShowMessageW(const char16_t* text, const char16_t* caption, std::uint32_t style) override;
    void DebugOutput(const char* text) override;
    bool StartTimer(std::uint32_t id, std::uint32_t milliseconds) override;
    void StopTimer(std::uint32_t id) override;
    NotificationHandle RegisterUsbNotification() override;
    void UnregisterUsbNotification(NotificationHandle handle) override;
    void CloseMainWindow() override;

private:
    Win32Application& application_;
    Win32MainWindow& window_;
};

// User-interface port: what the main window needs of the application object and the
// window system (message pump, message boxes, debug output, window timers, device
// notifications, closing the window).
#pragma once

#include <cstdint>

#include "platform/WindowMessages.h"

// Message-box style bits, with the values of the Windows API.
namespace MessageBoxStyle {
inline constexpr std::uint32_t kOk = 0x00000000;
inline constexpr std::uint32_t kIconError = 0x00000010;
inline constexpr std::uint32_t kIconWarning = 0x00000030;
inline constexpr std::uint32_t kTaskModal = 0x00002000;
}  // namespace MessageBoxStyle

using NotificationHandle = void*;

class UiHost {
public:
    virtual ~UiHost() = default;

    // Lets pending window messages run (clicks, timer ticks, device events); handlers of the
    // window may run nested inside this call.
    virtual void ProcessMessages() = 0;

    // Modal message boxes without owner window. Window messages keep being dispatched while a
    // box is open. They return the button pressed (1, OK).
    virtual int ShowMessageA(const char* text, const char* caption, std::uint32_t style) = 0;
    virtual int ShowMessageW(const char16_t* text, const char16_t* caption,
                             std::uint32_t style) = 0;

    // One line of diagnostic output.
    virtual void DebugOutput(const char* text) = 0;

    // One-shot style window timers: a started timer delivers a timer message (kWmTimer) with
    // its id to the window until it is stopped. Starting a running id restarts it.
    virtual bool StartTimer(std::uint32_t id, std::uint32_t milliseconds) = 0;
    virtual void StopTimer(std::uint32_t id) = 0;

    // Registration for USB device-interface notifications, delivered to the window as
    // kWmDeviceChange messages (WindowMessages.h); null when it fails.
    virtual NotificationHandle RegisterUsbNotification() = 0;
    virtual void UnregisterUsbNotification(NotificationHandle handle) = 0;

    // Closes the main window, which ends the application once the running handler returns.
    virtual void CloseMainWindow() = 0;
};

// The command-line program's ports on Windows: the standard handles and the console, the tick
// count, console control events held while a write runs, and device events received by a
// message-only window.
#pragma once

#include <windows.h>

#include "cli/CliPorts.h"

class Win32Console : public Console {
public:
    void Out(std::string_view text) override;
    void Err(std::string_view text) override;
    bool ErrorIsTerminal() const override;
    // Both handles are the console, or the same file on disk; a pipe is not told apart.
    bool OutputIsError() const override;
    // The console the program runs in (CONIN$ and CONOUT$), or null without one.
    std::unique_ptr<Terminal> OpenTerminal() override;
};

class TickClock : public Clock {
public:
    std::uint64_t NowMs() override { return ::GetTickCount64(); }
    void SleepMs(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

// Ctrl-C, Ctrl-Break and the console's closing are noted while held. Closing the console, a
// log-off or a shutdown also waits for the hold to end, as long as Windows lets a program.
class ConsoleControlHold : public SignalHold {
public:
    ConsoleControlHold();
    ~ConsoleControlHold() override;
    ConsoleControlHold(const ConsoleControlHold&) = delete;
    ConsoleControlHold& operator=(const ConsoleControlHold&) = delete;

    void Hold() override;
    bool Release() override;
};

// Device-interface notifications for USB devices, on a message-only window.
class WindowHotplugEvents : public HotplugEvents {
public:
    WindowHotplugEvents() = default;
    ~WindowHotplugEvents() override;
    WindowHotplugEvents(const WindowHotplugEvents&) = delete;
    WindowHotplugEvents& operator=(const WindowHotplugEvents&) = delete;

    bool Start() override;
    bool WaitForEvent(std::uint32_t timeoutMs) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HDEVNOTIFY notification_ = nullptr;
    int pending_ = 0;
};

// This build knows no reason for a failed open beyond the failure itself.
class NoOpenFailureReasons : public OpenFailureReasons {
public:
    std::string ReasonFor(std::string_view /*interfacePath*/) const override { return {}; }
};

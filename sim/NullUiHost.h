// A user-interface port that does nothing: no messages to pump, every message box answered
// with OK at once, timers and notification registration accepted and never delivering. For
// code run without a window (benchmarks, tests of the layers below the window); a test double
// that needs to see one call overrides just that member.
#pragma once

#include <cstdint>

#include "platform/UiHost.h"

class NullUiHost : public UiHost {
public:
    void ProcessMessages() override {}
    int ShowMessageA(const char*, const char*, std::uint32_t) override { return 1; }
    int ShowMessageW(const char16_t*, const char16_t*, std::uint32_t) override { return 1; }
    void DebugOutput(const char*) override {}
    bool StartTimer(std::uint32_t, std::uint32_t) override { return true; }
    void StopTimer(std::uint32_t) override {}
    NotificationHandle RegisterUsbNotification() override { return nullptr; }
    void UnregisterUsbNotification(NotificationHandle) override {}
    void CloseMainWindow() override {}
};

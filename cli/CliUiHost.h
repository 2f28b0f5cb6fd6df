// The user-interface port of the command-line program: there is no window, so nothing is
// pumped, no timer runs and every box is answered at once. What the boxes said reaches the
// program through the refresh's result (ui/RefreshResult.h), and the update's reason through
// the engine's.
#pragma once

#include "platform/UiHost.h"

class CliUiHost : public UiHost {
public:
    void ProcessMessages() override {}
    int ShowMessageA(const char* /*text*/, const char* /*title*/,
                     std::uint32_t /*style*/) override {
        return 1;
    }
    int ShowMessageW(const char16_t* /*text*/, const char16_t* /*title*/,
                     std::uint32_t /*style*/) override {
        return 1;
    }
    void DebugOutput(const char* /*text*/) override {}
    bool StartTimer(std::uint32_t /*id*/, std::uint32_t /*milliseconds*/) override { return false; }
    void StopTimer(std::uint32_t /*id*/) override {}
    NotificationHandle RegisterUsbNotification() override { return nullptr; }
    void UnregisterUsbNotification(NotificationHandle /*handle*/) override {}
    void CloseMainWindow() override {}
};

// A user-interface port for the update engine's tests: counts message pumps, keeps the debug
// lines, and can run a step at each pump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/UiHost.h"

class RecordingUiHost : public UiHost {
  public:
    void ProcessMessages() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    int ShowMessageA(const char*, const char*, std::uint32_t) override { return 1; }
    int ShowMessageW(const char16_t*, const char16_t*, std::uint32_t) override { return 1; }
    void DebugOutput(const char* text) override { debugLines.emplace_back(text); }
    bool StartTimer(std::uint32_t, std::uint32_t) override { return true; }
    void StopTimer(std::uint32_t) override {}
    NotificationHandle RegisterUsbNotification() override { return nullptr; }
    void UnregisterUsbNotification(NotificationHandle) override {}
    void CloseMainWindow() override {}

    int pumps = 0;
    std::vector<std::string> debugLines;
    std::function<void()> onPump;
};

// The user-interface port of the command-line program: there is no window, so nothing is
// pumped, no timer runs and no box waits for a click. The texts of the boxes the core opens
// and its debug lines are kept for the program to report.
#pragma once

#include <string>
#include <vector>

#include "platform/UiHost.h"

class CliUiHost : public UiHost {
public:
    void ProcessMessages() override {}
    int ShowMessageA(const char* text, const char* caption, std::uint32_t style) override;
    int ShowMessageW(const char16_t* text, const char16_t* caption, std::uint32_t style) override;
    void DebugOutput(const char* text) override;
    bool StartTimer(std::uint32_t /*id*/, std::uint32_t /*milliseconds*/) override { return false; }
    void StopTimer(std::uint32_t /*id*/) override {}
    NotificationHandle RegisterUsbNotification() override { return nullptr; }
    void UnregisterUsbNotification(NotificationHandle /*handle*/) override {}
    void CloseMainWindow() override {}

    // "Caption: text" of each box, in the order opened.
    const std::vector<std::string>& Boxes() const { return boxes_; }
    const std::vector<std::string>& DebugLines() const { return debugLines_; }
    void Clear() {
        boxes_.clear();
        debugLines_.clear();
    }

private:
    std::vector<std::string> boxes_;
    std::vector<std::string> debugLines_;
};

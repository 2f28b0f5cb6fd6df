// A UiHost that records the message boxes it is asked to show and answers each with OK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"

// Stands in for the window side of a program under test: narrow message boxes are copied into a
// list in call order, while the other calls do nothing or return a fixed value.
class RecordingUiHost : public UiHost {
public:
    struct Box {
        std::string text;
        std::string caption;
        std::uint32_t style = 0;
    };
    std::vector<Box> boxes;

    void ProcessMessages() override {}
    int ShowMessageA(const char* text, const char* caption, std::uint32_t style) override {
        boxes.push_back({text, caption, style});
        return 1;
    }
    // Wide boxes get the same answer but are not kept, so they do not appear in the list.
    int ShowMessageW(const char16_t*, const char16_t*, std::uint32_t) override { return 1; }
    void DebugOutput(const char*) override {}
    bool StartTimer(std::uint32_t, std::uint32_t) override { return true; }
    void StopTimer(std::uint32_t) override {}
    NotificationHandle RegisterUsbNotification() override { return nullptr; }
    void UnregisterUsbNotification(NotificationHandle) override {}
    void CloseMainWindow() override {}
};

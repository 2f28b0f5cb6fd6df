// A user-interface port that passes everything on to the window's and notes the text of each
// 8-bit message box, "Caption: text", for the refresh's result. Boxes keep their modal loops,
// so nothing the window does changes.
#pragma once

#include <string>
#include <vector>

#include "platform/UiHost.h"

class NotingUiHost : public UiHost {
public:
    NotingUiHost(UiHost& inner, std::vector<std::string>& notes) : inner_(inner), notes_(notes) {}

    void ProcessMessages() override { inner_.ProcessMessages(); }
    int ShowMessageA(const char* text, const char* caption, std::uint32_t style) override {
        notes_.push_back(std::string(caption != nullptr ? caption : "") + ": " +
                         (text != nullptr ? text : ""));
        return inner_.ShowMessageA(text, caption, style);
    }
    int ShowMessageW(const char16_t* text, const char16_t* caption, std::uint32_t style) override {
        return inner_.ShowMessageW(text, caption, style);
    }
    void DebugOutput(const char* text) override { inner_.DebugOutput(text); }
    bool StartTimer(std::uint32_t id, std::uint32_t milliseconds) override {
        return inner_.StartTimer(id, milliseconds);
    }
    void StopTimer(std::uint32_t id) override { inner_.StopTimer(id); }
    NotificationHandle RegisterUsbNotification() override {
        return inner_.RegisterUsbNotification();
    }
    void UnregisterUsbNotification(NotificationHandle handle) override {
        inner_.UnregisterUsbNotification(handle);
    }
    void CloseMainWindow() override { inner_.CloseMainWindow(); }

private:
    UiHost& inner_;
    std::vector<std::string>& notes_;
};

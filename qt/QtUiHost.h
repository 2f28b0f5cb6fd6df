// The user-interface port of the Qt view: Qt's event loop, message boxes, stderr, timers, and
// the device notifications of the source the program hands in.
#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/UiHost.h"
#include "qt/DeviceEventSource.h"

class MainWindow;
class QMessageBox;

// The box the port shows: the text, title and icon of `style`, an OK button, no owner
// window, modal for the application.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                            std::uint32_t style);

// The framework's exception display: a box with the message and the application's title.
void ShowExceptionBox(const QString& message);

// Runs `call` and shows an exception that escapes it with the exception display, as the
// framework's message loop and program entry do. False when one escaped.
bool CallShowingExceptions(const std::function<void()>& call);

class QtUiHost : public UiHost {
public:
    // Device notifications come from `devices`; without one the registration fails and the
    // window keeps what its last refresh found.
    explicit QtUiHost(MainWindow& view, DeviceEventSource* devices = nullptr)
        : view_(view), devices_(devices) {}

    // Syncs the view, then lets pending events run (input, paints, timers).
    void ProcessMessages() override;
    // A real modal box with no owner window, while timers and events keep running.
    int ShowMessageA(const char* text, const char* caption, std::uint32_t style) override;
    int ShowMessageW(const char16_t* text, const char16_t* caption, std::uint32_t style) override;
    void DebugOutput(const char* text) override;  // one line on stderr
    // Window timers: a precise single-shot QTimer per id, re-armed on each tick until
    // stopped, whose tick is a timer message to the form.
    bool StartTimer(std::uint32_t id, std::uint32_t milliseconds) override;
    void StopTimer(std::uint32_t id) override;
    NotificationHandle RegisterUsbNotification() override;
    void UnregisterUsbNotification(NotificationHandle handle) override;
    void CloseMainWindow() override;

    bool TimerRunning(std::uint32_t id) const;

private:
    int ShowBox(const QString& text, const QString& caption, std::uint32_t style);

    MainWindow& view_;
    std::map<std::uint32_t, std::unique_ptr<QTimer>> timers_;
    DeviceEventSource* devices_;
    DeviceEventSource::Registration registration_;
};

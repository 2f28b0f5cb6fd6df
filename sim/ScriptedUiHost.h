// A scripted user-interface port for tests and the demo. It runs the window's handlers
// deterministically where a real window system would: at the Nth message pump, while the
// Nth message box is open, or when a window timer falls due on the simulated clock. It
// records everything the form asks of the window system.
//
//   SimClock clock;
//   ScriptedUiHost ui(clock);
//   ui.AtPump(3, ScriptedUiHost::DeviceEvent(kDbtDevNodesChanged));  // during the 3rd pump
//   ui.WhileBoxOpen(1, ScriptedUiHost::Click(&TForm1::TntBtn_exitClick));
//   ... construct the form ...
//   ui.AdvanceTime(500);  // delivers the refresh timer's tick through TForm1::Dispatch
//
// Actions run on the form set with SetForm, or attached through the host's place as the
// form's view (Ports::view): the form attaches itself first thing in its constructor, so
// actions scheduled for the first refresh reach the form under construction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "sim/SimClock.h"
#include "ui/FormView.h"

class TForm1;

class ScriptedUiHost : public UiHost, public FormView {
public:
    using Action = std::function<void(TForm1&)>;

    struct Box {
        bool wide = false;  // ShowMessageW (texts recorded as UTF-8) or ShowMessageA
        std::string text;
        std::string caption;
        std::uint32_t style = 0;
        int pumpsBefore = 0;  // message pumps that had run when the box opened
    };

    struct TimerEvent {
        enum class Kind : std::uint8_t { Start, Stop, Fire };
        Kind kind;
        std::uint32_t id;
        std::uint32_t ms;  // the interval of a start
        std::uint64_t at;  // simulated time
    };

    explicit ScriptedUiHost(SimClock& clock) : clock_(clock) {}

    // The form the actions run on; the form attaches itself when the host is its view.
    void SetForm(TForm1* form) { form_ = form; }
    void Attach(TForm1* form) override { form_ = form; }
    TForm1* Form() const { return form_; }  // null before a form is set or attached

    // Scripted actions. Several actions for the same pump or box run in the order added.
    void AtPump(int pump, Action action);       // during the pump-th ProcessMessages, from 1
    void WhileBoxOpen(int box, Action action);  // while the box-th message box is open, from 1
    // Simulated time each message box stays open; timers falling due meanwhile fire inside
    // the box's message loop.
    void SetBoxOpenTime(std::uint64_t ms) { boxOpenMs_ = ms; }

    // Ready-made actions: a click on a handler, a timer message, a device-change message.
    static Action Click(void (TForm1::*handler)(void*));
    static Action TimerTick(std::uint32_t id);
    static Action DeviceEvent(std::uintptr_t event);

    // Window timers on the simulated clock. A running timer falls due every interval after
    // its start, like a window timer, until it is stopped.
    bool TimerRunning(std::uint32_t id) const;
    std::uint64_t TimerDueAt(std::uint32_t id) const;  // 0 when not running
    // Delivers the timer message of `id` now, whether it is running or due or not.
    void FireTimer(std::uint32_t id);
    // Advances the clock by `ms`, stopping at each due time on the way to deliver that
    // timer's message through TForm1::Dispatch.
    void AdvanceTime(std::uint64_t ms);

    // Switches.
    bool deliverDueTimersOnPump = true;  // a pump delivers the timers due at the current time
    bool failTimerStart = false;         // StartTimer fails and starts nothing
    bool failRegistration = false;       // RegisterUsbNotification returns null

    // Records.
    int Pumps() const { return pumps_; }
    const std::vector<Box>& Boxes() const { return boxes_; }
    const std::vector<std::string>& DebugLines() const { return debugLines_; }
    const std::vector<TimerEvent>& TimerEvents() const { return timerEvents_; }
    int Registrations() const { return registrations_; }
    const std::vector<NotificationHandle>& Unregistered() const { return unregistered_; }
    int CloseRequests() const { return closeRequests_; }
    // Every call in order, one line each: "pump N", "box Caption: text", "debug text",
    // "timer start ID MS", "timer stop ID", "timer fire ID", "register", "unregister",
    // "close".
    const std::vector<std::string>& Log() const { return log_; }
    // The log without the pump lines.
    std::vector<std::string> Events() const;

    // UiHost.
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
    struct Timer {
        std::uint32_t interval;
        std::uint64_t due;
    };

    TForm1& Target() const;
    void RunActions(std::multimap<int, Action>& actions, int key);
    int RecordBox(Box box);
    // Delivers the earliest timer due at or before `limit`; false when none is.
    bool DeliverNextDue(std::uint64_t limit);
    void Deliver(std::uint32_t id);

    SimClock& clock_;
    TForm1* form_ = nullptr;
    std::multimap<int, Action> pumpActions_;
    std::multimap<int, Action> boxActions_;
    std::uint64_t boxOpenMs_ = 0;
    std::map<std::uint32_t, Timer> timers_;
    int pumps_ = 0;
    std::vector<Box> boxes_;
    std::vector<std::string> debugLines_;
    std::vector<TimerEvent> timerEvents_;
    int registrations_ = 0;
    int registrationToken_ = 0;
    std::vector<NotificationHandle> unregistered_;
    int closeRequests_ = 0;
    std::vector<std::string> log_;
};

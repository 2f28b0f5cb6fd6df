/*
 * Plays the user and the message loop for a form without a window. Actions are queued under a pump
 * or box number and run when ProcessMessages or a message box reaches that number; they act on the
 * form directly or through Dispatch. Timers run on the host's own clock, which moves on when
 * AdvanceTime is called or a box is set to stay open for a while. Calls are written to a log in
 * order, so that a run can be compared with what was expected. A form must be attached before an
 * action or timer is delivered.
 */
#include "sim/ScriptedUiHost.h"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "ui/fwupdate_main.h"

namespace {

constexpr std::uint32_t kMinTimerIntervalMs = 1;  // keeps a zero interval from spinning

// Null gives an empty string. Looking at text[1] stays within the string because *text is not the
// terminator. A surrogate without its partner is encoded by itself as three bytes.
std::string Utf8(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != u'\0'; ++text) {
        std::uint32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is written
            // below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[1]) - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

void ScriptedUiHost::AtPump(int pump, Action action) {
    pumpActions_.emplace(pump, std::move(action));
}

void ScriptedUiHost::WhileBoxOpen(int box, Action action) {
    boxActions_.emplace(box, std::move(action));
}

// The form itself is passed as the handler's argument.
ScriptedUiHost::Action ScriptedUiHost::Click(void (TForm1::*handler)(void*)) {
    return [handler](TForm1& form) { (form.*handler)(&form); };
}

ScriptedUiHost::Action ScriptedUiHost::TimerTick(std::uint32_t id) {
    return [id](TForm1& form) {
        Message message{kWmTimer, id, 0, 0};
        form.Dispatch(message);
    };
}

ScriptedUiHost::Action ScriptedUiHost::DeviceEvent(std::uintptr_t event) {
    return [event](TForm1& form) {
        Message message{kWmDeviceChange, event, 0, 0};
        form.Dispatch(message);
    };
}

TForm1& ScriptedUiHost::Target() const {
    assert(form_ != nullptr && "the scripted host has no form to run actions on");
    return *form_;
}

void ScriptedUiHost::RunActions(std::multimap<int, Action>& actions, int key) {
    // Taken out first: an action may pump or open boxes and so reach this again.
    std::vector<Action> due;
    // Actions under the same number run in the order they were added, and each runs once.
    auto [first, last] = actions.equal_range(key);
    for (auto it = first; it != last; ++it) {
        due.push_back(std::move(it->second));
    }
    actions.erase(first, last);
    for (Action& action : due) {
        action(Target());
    }
}

std::vector<std::string> ScriptedUiHost::Events() const {
    std::vector<std::string> events;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(events),
                 [](const std::string& line) { return !line.starts_with("pump "); });
    return events;
}

void ScriptedUiHost::ProcessMessages() {
    // The number is fixed before the actions run, because an action that pumps again raises
    // pumps_.
    const int pump = ++pumps_;
    log_.push_back("pump " + std::to_string(pump));
    RunActions(pumpActions_, pump);
    if (deliverDueTimersOnPump) {
        // Each timer due now is delivered once; one that falls due again waits for the next
        // pump, as a window timer's message does.
        std::vector<std::uint32_t> due;
        for (const auto& [id, timer] : timers_) {
            if (timer.due <= clock_.NowMs()) {
                due.push_back(id);
            }
        }
        // The ids were collected beforehand because a handler may start or stop timers, which
        // would disturb a loop over timers_ itself.
        for (const std::uint32_t id : due) {
            auto it = timers_.find(id);
            // Checked again, since an earlier handler in this pass may have stopped this timer or
            // started it afresh.
            if (it != timers_.end() && it->second.due <= clock_.NowMs()) {
                Deliver(id);
            }
        }
    }
}

int ScriptedUiHost::RecordBox(Box box) {
    box.pumpsBefore = pumps_;
    log_.push_back("box " + box.caption + ": " + box.text);
    boxes_.push_back(std::move(box));
    // Boxes count from 1. The number is taken before the actions run, so a box opened by one of
    // them gets the next number.
    const int number = static_cast<int>(boxes_.size());
    // The box is open: its message loop runs the scripted actions and due timers.
    RunActions(boxActions_, number);
    // Timers that fall due while the box is open fire before the call returns, so their handlers
    // run inside the caller's ShowMessage call.
    if (boxOpenMs_ != 0) {
        AdvanceTime(boxOpenMs_);
    }
    return 1;  // OK
}

int ScriptedUiHost::ShowMessageA(const char* text, const char* caption, std::uint32_t style) {
    return RecordBox(
        {false, text != nullptr ? text : "", caption != nullptr ? caption : "", style, 0});
}

int ScriptedUiHost::ShowMessageW(const char16_t* text, const char16_t* caption,
                                 std::uint32_t style) {
    return RecordBox({true, Utf8(text), Utf8(caption), style, 0});
}

void ScriptedUiHost::DebugOutput(const char* text) {
    std::string line = text != nullptr ? text : "";
    debugLines_.push_back(line);
    // One trailing newline is dropped for the log only; debugLines_ keeps the text as it was sent.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    log_.push_back("debug " + line);
}

bool ScriptedUiHost::StartTimer(std::uint32_t id, std::uint32_t milliseconds) {
    // A start that is made to fail leaves no timer, event or log line.
    if (failTimerStart) {
        return false;
    }
    const std::uint32_t interval = std::max(milliseconds, kMinTimerIntervalMs);
    // Starting a running timer replaces its interval and due time. The event and the log keep the
    // interval as asked, even when it was raised to the minimum.
    timers_[id] = {interval, clock_.NowMs() + interval};
    timerEvents_.push_back({TimerEvent::Kind::Start, id, milliseconds, clock_.NowMs()});
    log_.push_back("timer start " + std::to_string(id) + " " + std::to_string(milliseconds));
    return true;
}

void ScriptedUiHost::StopTimer(std::uint32_t id) {
    timers_.erase(id);
    // A stop is recorded even if the timer was not running.
    timerEvents_.push_back({TimerEvent::Kind::Stop, id, 0, clock_.NowMs()});
    log_.push_back("timer stop " + std::to_string(id));
}

bool ScriptedUiHost::TimerRunning(std::uint32_t id) const {
    return timers_.contains(id);
}

// Returns 0 for a timer that is not running.
std::uint64_t ScriptedUiHost::TimerDueAt(std::uint32_t id) const {
    auto it = timers_.find(id);
    return it != timers_.end() ? it->second.due : 0;
}

void ScriptedUiHost::Deliver(std::uint32_t id) {
    // A running timer falls due again one interval later unless the handler stops it.
    if (auto it = timers_.find(id); it != timers_.end()) {
        // Set before the dispatch, so that a stop or restart in the handler has the last word. It
        // counts from now, not from the old due time: an interval of 100 due at 100 but delivered
        // at 130 is next due at 230.
        it->second.due = clock_.NowMs() + it->second.interval;
    }
    timerEvents_.push_back({TimerEvent::Kind::Fire, id, 0, clock_.NowMs()});
    log_.push_back("timer fire " + std::to_string(id));
    Message message{kWmTimer, id, 0, 0};
    Target().Dispatch(message);
}

// Delivers at once, whether or not the timer is due or even running.
void ScriptedUiHost::FireTimer(std::uint32_t id) {
    Deliver(id);
}

bool ScriptedUiHost::DeliverNextDue(std::uint64_t limit) {
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.due < b.second.due;
    });
    if (next == timers_.end() || next->second.due > limit) {
        return false;
    }
    // An overdue timer is delivered at the present time; the clock is not turned back.
    if (next->second.due > clock_.NowMs()) {
        clock_.Advance(next->second.due - clock_.NowMs());
    }
    Deliver(next->first);
    return true;
}

void ScriptedUiHost::AdvanceTime(std::uint64_t ms) {
    const std::uint64_t target = clock_.NowMs() + ms;
    // A repeating timer can fire several times here: started at 0 with interval 100, it fires at
    // 100 and 200 during AdvanceTime(250), and is next due at 300.
    while (DeliverNextDue(target)) {
    }
    // A handler may itself have advanced the clock past the target, for instance by opening a box;
    // the subtraction would then wrap around.
    if (clock_.NowMs() < target) {
        clock_.Advance(target - clock_.NowMs());
    }
}

NotificationHandle ScriptedUiHost::RegisterUsbNotification() {
    ++registrations_;
    log_.push_back("register");
    // A failing registration is still counted and logged.
    return failRegistration ? nullptr : &registrationToken_;
}

void ScriptedUiHost::UnregisterUsbNotification(NotificationHandle handle) {
    unregistered_.push_back(handle);
    log_.push_back("unregister");
}

void ScriptedUiHost::CloseMainWindow() {
    // Only counts the request; the form is neither closed nor told.
    ++closeRequests_;
    log_.push_back("close");
}

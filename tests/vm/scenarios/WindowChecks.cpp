/*
 * Drives the tool's window through gadget plugs and unplugs and checks what it shows afterwards. A
 * plug or unplug clears the event record, changes the gadget, and then runs the window until the
 * expected kernel event, the delivered window messages and the refresh they cause have all been
 * seen. Kernel events, delivered messages and timer events are separate records in the window's
 * host, and the delivered messages carry an index into the timer events that ties the two
 * together. The remaining helpers check screens and condense recorded exchanges into text for the
 * scenario's notes and failures.
 */
#include "tests/vm/scenarios/WindowChecks.h"

#include <algorithm>
#include <cstdio>

#include "sim/SimCommand.h"
#include "tests/vm/common/SysFiles.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSettleTimeout = 30s;
// Time the window must keep running after the refresh, so that a device event arriving just behind
// it restarts the wait and does not leak into the next step.
constexpr auto kQuietAfterRefresh = 300ms;
// How late the refresh may come after its 500 ms under the emulator: the guest's pump runs
// late when the host is busy. Never early; the notes show the delays measured.
constexpr std::uint64_t kRefreshSlackMs = 1000;
constexpr const char* kImageFile = "/tmp/carried-image.bin";

using TimerEvent = ScriptedUiHost::TimerEvent;

// The first tick of the refresh timer among the window's timer events from `first` on.
const TimerEvent* FirstRefreshFrom(const std::vector<TimerEvent>& timers, std::size_t first) {
    // `first` may equal the number of timer events, which gives an empty range and a null result:
    // the refresh has not fired yet. It must not exceed that number.
    const auto found =
        std::find_if(timers.begin() + static_cast<std::ptrdiff_t>(first), timers.end(),
                     [](const TimerEvent& timer) {
                         return timer.kind == TimerEvent::Kind::Fire && timer.id == kRefreshTimerId;
                     });
    return found != timers.end() ? &*found : nullptr;
}

}  // namespace

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "\"" : ", \"") + item + "\"";
    }
    // Each item adds at least its quotes, so the text is empty only for an empty list; a list
    // holding one empty string gives "" in quotes.
    return text.empty() ? "(none)" : text;
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Commands of the exchanges, "WRITE_BUFFER x65, READ_BUFFER x66, ...", in first-seen order.
std::string CommandSummary(const std::vector<const RecordedExchange*>& exchanges) {
    std::vector<std::pair<std::string, int>> counts;
    for (const RecordedExchange* exchange : exchanges) {
        // A refused open is counted under its own name, because its command did not reach the
        // device and would inflate that command's count.
        const std::string name = exchange->record.result == ExchangeResult::OpenRefused
                                     ? "OPEN_REFUSED"
                                     : CommandName(exchange->record.Command());
        // The linear search over a vector keeps first-seen order, which a map would lose:
        // WRITE_BUFFER, READ_BUFFER, WRITE_BUFFER gives "WRITE_BUFFER x2, READ_BUFFER x1".
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (found == counts.end()) {
            counts.emplace_back(name, 1);
        } else {
            ++found->second;
        }
    }
    std::string text;
    for (const auto& [name, count] : counts) {
        text += (text.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    }
    return text;
}

int CountWhere(const std::vector<const RecordedExchange*>& exchanges,
               const std::function<bool(const ExchangeRecord&)>& match) {
    return static_cast<int>(
        std::count_if(exchanges.begin(), exchanges.end(),
                      [&](const RecordedExchange* e) { return match(e->record); }));
}

bool IsDataOutSent(const ExchangeRecord& record) {
    // A command that was sent and then failed still counts; only a refused open is left out.
    return !record.dataIn && record.result != ExchangeResult::OpenRefused;
}

void CheckStartScreen(Scenario& scenario, ToolUnderTest& tool, const char* when) {
    const TForm1& form = tool.form();
    const std::string at = std::string(" (") + when + ")";
    // The whole list is compared, so a stale or duplicate entry beside the enclosure fails the
    // check too.
    scenario.Check(tool.ListItems() == std::vector<std::string>{kEnclosureItem},
                   "list " + Join(tool.ListItems()) + at);
    scenario.Check(tool.Screen() == kScreenUpdateRequired,
                   "screen " + std::to_string(tool.Screen()) + ": " + tool.ScreenText() + at);
    scenario.Check(tool.ScreenText().find("00.02.00.09") != std::string::npos,
                   "version shown: " + tool.ScreenText() + at);
    scenario.Check(tool.Shown(form.TntBtn_upd) && !form.TntBtn_exit.visible,
                   "UPDATE shown and enabled, EXIT hidden" + at);
}

// Checks the outcome screen of an update that ended with `success`.
void CheckUpdateOutcome(Scenario& scenario, ToolUnderTest& tool, bool success) {
    const TForm1& form = tool.form();
    const std::uint32_t expected = success ? kScreenUpdateSuccess : kScreenUpdateFail;
    scenario.Check(tool.Screen() == expected,
                   "update screen " + std::to_string(tool.Screen()) + ": " + tool.ScreenText());
    if (!success) {
        scenario.Check(tool.ScreenText().find("Update Fail!") != std::string::npos,
                       "failure text: " + tool.ScreenText());
    }
    scenario.Check(tool.Shown(form.TntBtn_exit) && !form.TntBtn_upd.visible,
                   "after the update EXIT is shown and enabled, UPDATE hidden");
    // Checked after failures as well as successes, since both ways out of an update have to clear
    // it.
    scenario.Check(UpdateBusy == 0, "UpdateBusy is clear after the update");
}

// True once the window's feed has received this kernel event since its record was cleared.
bool Received(ToolUnderTest& tool, const char* action, const char* subsystem, const char* devtype) {
    const auto& received = tool.ui().events().Received();
    // The device path is not compared, so an event of the same kind from another device matches
    // too; callers therefore also look at the gadget's own sg node.
    return std::any_of(received.begin(), received.end(), [&](const ObservedUevent& event) {
        return event.action == action && event.subsystem == subsystem && event.devtype == devtype;
    });
}

bool SettleAfterDeviceChange(Scenario& scenario, ToolUnderTest& tool, const char* what,
                             const std::function<bool()>& settled) {
    RealTimeUiHost& ui = tool.ui();
    const TimerEvent* refresh = nullptr;
    // Evaluated again and again by RunUntil. It leaves `refresh` pointing at the tick it accepted,
    // which the code after the wait relies on.
    const auto done = [&] {
        const auto& delivered = ui.events().Delivered();
        // A running timer means another refresh is still due, and with no delivered message there
        // is no point from which to look for one.
        if (!settled() || delivered.empty() || ui.TimerRunning(kRefreshTimerId)) {
            return false;
        }
        // The search starts at the timer events recorded before the last message, so a refresh
        // caused by an earlier message is not taken for the final one. It is repeated on each
        // evaluation because a new message moves that starting point.
        refresh = FirstRefreshFrom(ui.TimerEvents(), delivered.back().timerEventsBefore);
        // A refresh at 5000 ms is accepted from 5300 ms on, provided no further message has
        // arrived by then.
        return refresh != nullptr &&
               ui.MsAt(Clock::now()) >=
                   refresh->at + static_cast<std::uint64_t>(kQuietAfterRefresh.count());
    };
    // On a timeout `refresh` may still be null, so this branch must return before the delay is
    // computed.
    if (!ui.RunUntil(done, kSettleTimeout)) {
        scenario.Check(false, std::string(what) + ": no refresh settled after the device events (" +
                                  std::to_string(ui.events().Delivered().size()) + " delivered" +
                                  (ui.Monitoring() ? "" : ", no hotplug monitor") + ")");
        return false;
    }
    const auto& delivered = ui.events().Delivered();
    std::string events;
    for (const auto& event : delivered) {
        char code[16];
        (void)std::snprintf(code, sizeof code, "0x%04lX", static_cast<unsigned long>(event.code));
        events += std::string(events.empty() ? "" : ", ") + event.uevent.Text() + " -> " + code;
    }
    // Both ends on the window's own clock, in the milliseconds its timers count: when the
    // last device-change message reached the window (and restarted its 500 ms timer), and
    // when the timer's tick ran the refresh.
    const std::uint64_t delay = refresh->at - delivered.back().clockMs;
    const auto& timers = ui.TimerEvents();
    // Counting starts at the first delivered message, whereas the delay is measured from the last.
    // Messages further apart than the timer's delay can therefore give more than one refresh.
    const auto refreshes = std::count_if(
        timers.begin() + static_cast<std::ptrdiff_t>(delivered.front().timerEventsBefore),
        timers.end(), [](const TimerEvent& timer) {
            return timer.kind == TimerEvent::Kind::Fire && timer.id == kRefreshTimerId;
        });
    scenario.Note(std::string(what) + ": " + std::to_string(ui.events().Received().size()) +
                  " kernel events, window events [" + events + "], " + std::to_string(refreshes) +
                  " refreshes, the last " + std::to_string(delay) +
                  " ms after the last event; screen " + std::to_string(tool.Screen()) + " \"" +
                  tool.ScreenText() + "\"");
    // With the 500 ms timer, delays from 500 to 1500 ms pass. A miss is recorded as a failed
    // check, but the function still returns true because the window did settle.
    scenario.Check(delay >= kRefreshDelayMs && delay <= kRefreshDelayMs + kRefreshSlackMs,
                   std::string(what) + ": refresh " + std::to_string(delay) +
                       " ms after the last device event");
    return true;
}

bool PlugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget) {
    // Cleared before the gadget acts: an "add" left from an earlier plug would satisfy the wait at
    // once, and clearing afterwards could lose the new event.
    tool.ui().events().Clear();
    std::string error;
    if (!scenario.Check(gadget.Plug(false, error), "plug: " + error)) {
        return false;
    }
    // usb-storage attaches its disk about a second after the USB device: the disk's own
    // event is the last one of a plug.
    return SettleAfterDeviceChange(scenario, tool, "plug", [&] {
        return Received(tool, "add", "block", "disk") && !gadget.Disk().sgNode.empty();
    });
}

bool UnplugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget) {
    tool.ui().events().Clear();
    std::string error;
    if (!scenario.Check(gadget.Unplug(error, false), "unplug: " + error)) {
        return false;
    }
    // Both conditions are needed: the event shows that the window's feed heard of the removal, and
    // the empty sg node shows that the disk itself is gone.
    return SettleAfterDeviceChange(scenario, tool, "unplug", [&] {
        return Received(tool, "remove", "usb", "usb_device") && gadget.Disk().sgNode.empty();
    });
}

bool TellGadgetTheImage(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget) {
    const std::vector<std::uint8_t> image = CarriedImage(tool.resources());
    // The && order matters: an empty image is never written, and the gadget is given the path only
    // once the file behind it has been written.
    return scenario.Check(
        !image.empty() && WriteFileBytes(kImageFile, image) &&
            gadget.Control(std::string("accept-image ") + kImageFile).starts_with("ok"),
        "hand the carried test image to the gadget");
}

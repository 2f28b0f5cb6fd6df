// Scenarios that drive the window over the real kernel: the tool's real Linux ports, the
// form through the scripted user-interface port on real time, the enclosure as a gadget.
#include "tests/vm/scenarios/FormScenarios.h"

#include <algorithm>
#include <cstdio>

#include "sim/SimCommand.h"
#include "tests/vm/common/SysFiles.h"
#include "tests/vm/scenarios/NodeHolder.h"
#include "tests/vm/scenarios/Scenarios.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSettleTimeout = 30s;
constexpr auto kQuietAfterRefresh = 300ms;
// How late the refresh may come after its 500 ms under the emulator.
constexpr std::uint64_t kRefreshSlackMs = 300;
constexpr const char* kImageFile = "/tmp/carried-image.bin";
// The message pump of the update at which the enclosure is pulled: the update's own two
// pumps, then one after each written piece.
constexpr int kUnplugAtPiece = 12;
// A data-out command's timeout: the update must end well within it after an unplug.
constexpr std::chrono::seconds kDataOutCommandTimeout{kDataOutTimeout};

// Quotes each item and puts commas between them, so the items a and b read "a", "b". An empty list
// reads (none), which keeps it apart from a list holding one empty string.
std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "\"" : ", \"") + item + "\"";
    }
    return text.empty() ? "(none)" : text;
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Commands of the exchanges, "WRITE_BUFFER x65, READ_BUFFER x66, ...", in first-seen order.
std::string CommandSummary(const std::vector<const RecordedExchange*>& exchanges) {
    // Pairs in a vector, not a map, since a map would sort the names and lose the first-seen
    // order.
    std::vector<std::pair<std::string, int>> counts;
    for (const RecordedExchange* exchange : exchanges) {
        // A refused open never sent its command, so it is counted under its own name and not under
        // the command's.
        const std::string name = exchange->record.result == ExchangeResult::OpenRefused
                                     ? "OPEN_REFUSED"
                                     : CommandName(exchange->record.Command());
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

// Every record not marked data-in counts, unless the open was refused, in which case nothing
// reached the device.
bool IsDataOutSent(const ExchangeRecord& record) {
    return !record.dataIn && record.result != ExchangeResult::OpenRefused;
}

void CheckStartScreen(Scenario& scenario, ToolUnderTest& tool, const char* when) {
    const TForm1& form = tool.form();
    const std::string at = std::string(" (") + when + ")";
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
    if (!ToolUnderTest::HasUpdateCommands()) {
        return;
    }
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
    scenario.Check(UpdateBusy == 0, "UpdateBusy is clear after the update");
}

}  // namespace

namespace {

// True once the window's feed has received this kernel event since its record was cleared.
bool Received(ToolUnderTest& tool, const char* action, const char* subsystem, const char* devtype) {
    const auto& received = tool.ui().feed().Received();
    return std::any_of(received.begin(), received.end(), [&](const KernelUevent& event) {
        return event.action == action && event.subsystem == subsystem && event.devtype == devtype;
    });
}

}  // namespace

// Runs the window until a device change has been handled, then checks how soon the refresh
// followed. The caller's condition must hold, no refresh timer may be pending, and a refresh must
// have fired after the last delivered event and been followed by 300 ms of quiet. With the last
// event at 1000 ms and the timer firing at 1510 ms, the run ends at 1810 ms or later, and the
// delay of 510 ms lies inside the accepted 500 to 800 ms. Callers clear the feed's record before
// the change, so that older events do not count.
bool SettleAfterDeviceChange(Scenario& scenario, ToolUnderTest& tool, const char* what,
                             const std::function<bool()>& settled) {
    RealTimeUiHost& ui = tool.ui();
    // Both times are worked out again on each call of the lambda; they live outside it because the
    // checks below need the values of the last call.
    std::uint64_t lastEvent = 0;
    std::uint64_t refreshAt = 0;
    const auto done = [&] {
        const auto& delivered = ui.feed().Delivered();
        if (!settled() || delivered.empty() || ui.TimerRunning(kRefreshTimerId)) {
            return false;
        }
        lastEvent = ui.MsAt(delivered.back().at);
        // Reset so that a refresh found on an earlier call is forgotten once a newer event has
        // arrived: the timer has to fire at or after that event, and the loop keeps the last one
        // that qualifies.
        refreshAt = 0;
        for (const auto& timer : ui.TimerEvents()) {
            if (timer.kind == ScriptedUiHost::TimerEvent::Kind::Fire &&
                timer.id == kRefreshTimerId && timer.at >= lastEvent) {
                refreshAt = timer.at;
            }
        }
        // Zero means no refresh yet. The quiet time gives a late event the chance to arrive and
        // start the wait over.
        return refreshAt != 0 &&
               ui.MsAt(Clock::now()) >=
                   refreshAt + static_cast<std::uint64_t>(kQuietAfterRefresh.count());
    };
    if (!ui.RunUntil(done, kSettleTimeout)) {
        scenario.Check(false, std::string(what) + ": no refresh settled after the device events (" +
                                  std::to_string(ui.feed().Delivered().size()) + " delivered)");
        return false;
    }
    const auto& delivered = ui.feed().Delivered();
    std::string events;
    for (const auto& event : delivered) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04lX", static_cast<unsigned long>(event.code));
        events += std::string(events.empty() ? "" : ", ") + event.uevent.Text() + " -> " + code;
    }
    const std::uint64_t delay = refreshAt - lastEvent;
    scenario.Note(std::string(what) + ": " + std::to_string(ui.feed().Received().size()) +
                  " kernel events, window events [" + events + "], refresh " +
                  std::to_string(delay) + " ms after the last; screen " +
                  std::to_string(tool.Screen()) + " \"" + tool.ScreenText() + "\"");
    scenario.Check(delay >= kRefreshDelayMs && delay <= kRefreshDelayMs + kRefreshSlackMs,
                   std::string(what) + ": refresh " + std::to_string(delay) +
                       " ms after the last device event");
    return true;
}

bool PlugWhileRunning(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget) {
    // Drops what the feed recorded earlier; otherwise the add event of a previous plug could
    // satisfy the condition below.
    tool.ui().feed().ClearRecord();
    std::string error;
    // Plug is told not to wait, because the window has to keep running meanwhile;
    // SettleAfterDeviceChange does the waiting through the window's own run loop.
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
    tool.ui().feed().ClearRecord();
    std::string error;
    if (!scenario.Check(gadget.Unplug(error, false), "unplug: " + error)) {
        return false;
    }
    // The lookup shows that the disk has left the system, the event that the window's feed was
    // told about it; either can come first.
    return SettleAfterDeviceChange(scenario, tool, "unplug", [&] {
        return Received(tool, "remove", "usb", "usb_device") && gadget.Disk().sgNode.empty();
    });
}

bool TellGadgetTheImage(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& gadget) {
    const std::vector<std::uint8_t> image = CarriedImage(tool.resources());
    // The command carries a path, not the bytes, so the file has to be written first; && keeps
    // that order and stops at an empty image or a failed write.
    return scenario.Check(
        !image.empty() && WriteFileBytes(kImageFile, image) &&
            gadget.Control(std::string("accept-image ") + kImageFile).starts_with("ok"),
        "hand the carried test image to the gadget");
}

// Follows one enclosure through a whole update: the old firmware on the start screen, a successful
// update, a replug that still shows the old version, and a power cycle after which the new one
// runs. Each stage builds on the state left by the one before, so a failed plug or unplug ends the
// scenario early.
void UpdateCycle(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool(scenario.events());
    if (!TellGadgetTheImage(scenario, tool, *enclosure)) {
        return;
    }
    // Plugging the enclosure may have left kernel events in the queue. They are drained before the
    // window starts, so that it does not take them for new device changes.
    scenario.events().DrainUntilQuiet(10ms);
    tool.Start();
    const ScsiDiskInfo disk = enclosure->Disk();
    CheckStartScreen(scenario, tool, "first refresh");
    scenario.Check(tool.SelectedPath() == "usbstor#" + disk.sgNode,
                   "selected path " + tool.SelectedPath());

    // Taken just before the click, so that Since(first) returns the update's exchanges without the
    // probes of the first refresh.
    const std::size_t first = tool.io().Count();
    const auto start = Clock::now();
    const bool updated = tool.ClickUpdate();
    const double seconds = Seconds(Clock::now() - start);
    const auto exchanges = tool.io().Since(first);
    scenario.Note("update: " + std::to_string(exchanges.size()) + " exchanges in " +
                  std::to_string(seconds) + " s: " + CommandSummary(exchanges));
    scenario.Check(updated, "the update succeeded");
    CheckUpdateOutcome(scenario, tool, true);
    // This check and the next ask the gadget, not the tool, so they do not depend on what the
    // window claims.
    scenario.Check(enclosure->StateField("image") == "1", "the bridge holds the carried image");
    scenario.Check(enclosure->StateField("flag") == "0x40",
                   "NVRAM byte 243 is " + enclosure->StateField("flag"));
    scenario.Check(
        CountWhere(exchanges,
                   [&](const ExchangeRecord& r) { return r.path != tool.SelectedPath(); }) == 0,
        "every update command went to the selected path");
    scenario.Check(
        CountWhere(exchanges,
                   [](const ExchangeRecord& r) { return r.result != ExchangeResult::Good; }) == 0,
        "every update command succeeded");

    // Unplugged and plugged in again without a power cycle: the bridge still runs the old
    // firmware, and the window shows it again by itself.
    if (!UnplugWhileRunning(scenario, tool, *enclosure)) {
        return;
    }
    scenario.Check(tool.Screen() == kScreenNoDevice,
                   "no-device screen after the unplug, got " + std::to_string(tool.Screen()));
    if (!PlugWhileRunning(scenario, tool, *enclosure)) {
        return;
    }
    CheckStartScreen(scenario, tool, "replugged without a power cycle");

    // A power cycle: the bridge starts the new firmware.
    if (!UnplugWhileRunning(scenario, tool, *enclosure)) {
        return;
    }
    // The command goes over the control socket, which does not need the USB side to be bound. It
    // has to come before the plug, because the bridge must already run the new firmware when the
    // window probes it.
    scenario.Note("power cycle: " + enclosure->Control("powercycle"));
    if (!PlugWhileRunning(scenario, tool, *enclosure)) {
        return;
    }
    const TForm1& form = tool.form();
    scenario.Check(
        tool.Screen() == kScreenUpToDate,
        "screen after the power cycle " + std::to_string(tool.Screen()) + ": " + tool.ScreenText());
    scenario.Check(tool.ScreenText().find("Status: Up to date") != std::string::npos &&
                       tool.ScreenText().find("58.01.00.01") != std::string::npos,
                   "up-to-date text: " + tool.ScreenText());
    scenario.Check(!form.TntBtn_upd.visible && tool.Shown(form.TntBtn_exit),
                   "up to date: UPDATE hidden, EXIT shown");
}

namespace {

// Pulls the enclosure during the download, between two commands from the window's message
// pump or, `inFlight`, by the gadget while a WRITE BUFFER waits for its status; checks the
// failure, and plugs the enclosure in again after a power cycle.
void PullDuringUpdate(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& enclosure,
                      bool inFlight) {
    const std::string how = inFlight ? "in flight" : "between commands";
    // The default time_point means that no pull has happened yet. Both ways of pulling overwrite
    // it, and the check after the update tests for it, since the durations worked out below would
    // mean nothing without a pull.
    Clock::time_point unpluggedAt{};
    std::size_t exchangesAtUnplug = 0;
    const std::size_t first = tool.io().Count();
    // Cleared before the update and not after it, because the remove event may arrive while
    // ClickUpdate is still running, and the settle step near the end looks for it.
    tool.ui().feed().ClearRecord();
    if (inFlight) {
        // Here the gadget pulls itself, so this side does not learn the moment directly; it is
        // worked out after the update from the first failed exchange.
        scenario.Check(enclosure.Control("unplug-at WRITE_BUFFER " + std::to_string(kUnplugAtPiece))
                           .starts_with("ok"),
                       "arm the gadget's unplug");
    } else {
        // AtPump gets a running count, so the target is relative to the pumps so far: after 40 of
        // them, 41 and 42 are the update's own, 43 follows the first piece and 54 the twelfth. The
        // callback runs inside ClickUpdate, while the locals it captures by reference are alive,
        // and it does not wait for the disk to go, as that would hold up the update.
        tool.ui().AtPump(tool.ui().Pumps() + 2 + kUnplugAtPiece, [&](TForm1&) {
            std::string error;
            exchangesAtUnplug = tool.io().Count();
            unpluggedAt = Clock::now();
            scenario.Check(enclosure.Unplug(error, false), "unplug during the download: " + error);
        });
    }
    const auto startedAt = Clock::now();
    const bool updated = tool.ClickUpdate();
    const auto endedAt = Clock::now();
    const auto exchanges = tool.io().Since(first);
    if (inFlight) {
        // The command the gadget left without a status is the first one that failed.
        const auto failed = std::find_if(exchanges.begin(), exchanges.end(), [](const auto* e) {
            return e->record.result != ExchangeResult::Good;
        });
        if (failed != exchanges.end()) {
            // Turned back into an index over all exchanges, as Since expects: with first at 30 and
            // the failure 14 places in, it is 44, and the listing below starts with the failed
            // command itself.
            exchangesAtUnplug = first + static_cast<std::size_t>(failed - exchanges.begin());
            unpluggedAt = (*failed)->at;
            scenario.Note("the command in flight: " + (*failed)->Text());
        }
    }
    if (!scenario.Check(unpluggedAt != Clock::time_point{}, "the enclosure was pulled " + how)) {
        return;
    }
    std::string lines;
    for (const RecordedExchange* exchange : tool.io().Since(exchangesAtUnplug)) {
        lines += "\n    " + exchange->Text();
    }
    scenario.Note("pulled " + how + " after " + std::to_string(exchangesAtUnplug - first) +
                  " update exchanges; the update ended " +
                  std::to_string(Seconds(endedAt - unpluggedAt)) + " s later (" +
                  std::to_string(Seconds(endedAt - startedAt)) +
                  " s in all); after the pull:" + lines);
    scenario.Check(!updated, "the update failed (" + how + ")");
    CheckUpdateOutcome(scenario, tool, false);
    // Ending sooner than this shows that the update reacted to the unplug and did not sit out a
    // command's timeout.
    scenario.Check(endedAt - unpluggedAt < kDataOutCommandTimeout,
                   "the update ended within a command's timeout of the unplug (" + how + ")");
    scenario.Check(enclosure.StateField("image") == "0" && enclosure.StateField("flag") == "0x00",
                   "nothing complete reached the bridge: " + enclosure.Control("state"));

    // The window settles on the no-device screen, and works again after a replug.
    SettleAfterDeviceChange(scenario, tool, ("after the update pulled " + how).c_str(), [&] {
        return Received(tool, "remove", "usb", "usb_device") && enclosure.Disk().sgNode.empty();
    });
    scenario.Check(tool.Screen() == kScreenNoDevice,
                   "screen after the unplug " + std::to_string(tool.Screen()));
    scenario.Note("power cycle: " + enclosure.Control("powercycle"));
    // The replug brings back the start screen, from which the next pull or the final update in
    // UnplugMidDownload sets out.
    if (PlugWhileRunning(scenario, tool, enclosure)) {
        CheckStartScreen(scenario, tool, ("replugged after the pull " + how).c_str());
    }
}

}  // namespace

// Pulls the enclosure twice in one session, first between commands and then with a command in
// flight, and ends with an update that must succeed. The same window serves all three updates, so
// a failed one must leave nothing behind that blocks the next. The image is handed over just once
// and has to stay accepted across both power cycles.
void UnplugMidDownload(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool(scenario.events());
    if (!TellGadgetTheImage(scenario, tool, *enclosure)) {
        return;
    }
    scenario.events().DrainUntilQuiet(10ms);
    tool.Start();
    CheckStartScreen(scenario, tool, "before the update");
    PullDuringUpdate(scenario, tool, *enclosure, false);
    PullDuringUpdate(scenario, tool, *enclosure, true);
    scenario.Check(tool.ClickUpdate(), "an update after the replug succeeds");
    CheckUpdateOutcome(scenario, tool, true);
    scenario.Check(enclosure->StateField("image") == "1",
                   "the bridge holds the image after the retry");
}

// The window starts with no enclosure present, and one is added later. QEMU's disks must be
// probed, yet never listed, written to or opened exclusively, with or without the enclosure beside
// them.
void QemuDisksBeside(Scenario& scenario) {
    ToolUnderTest tool(scenario.events());
    scenario.events().DrainUntilQuiet(10ms);
    tool.Start();
    scenario.Check(tool.Screen() == kScreenNoDevice,
                   "with QEMU's disks only: screen " + std::to_string(tool.Screen()));
    scenario.Check(tool.ListItems() == std::vector<std::string>{"No available device!!!"},
                   "list " + Join(tool.ListItems()));

    // Both of QEMU's disks were probed with their bus tokens, and left out.
    std::vector<std::string> qemuPaths;
    // This list has to be taken before the enclosure is plugged in, or its disk would be counted
    // as well. The token follows the driver, scsi# for uas and usbstor# otherwise, to give the
    // path under which the tool's exchanges are recorded.
    for (const ScsiDiskInfo& disk : ListScsiDisks()) {
        const std::string token = disk.usbDriver == "uas" ? "scsi#" : "usbstor#";
        qemuPaths.push_back(token + disk.sgNode);
    }
    scenario.Check(qemuPaths.size() == 2, std::to_string(qemuPaths.size()) + " QEMU disks");
    for (const std::string& path : qemuPaths) {
        const auto sent = tool.io().Since(0, path);
        scenario.Note(path + " probed: " + CommandSummary(sent));
        scenario.Check(!sent.empty(), path + " was probed");
    }

    // Built directly and not through scenario.PlugEnclosure, because here the plug has to happen
    // in front of the running window.
    auto enclosure =
        std::make_unique<EnclosureGadget>(scenario.gadgetProgram(), DefaultEnclosure());
    std::string error;
    if (!scenario.Check(enclosure->Create(error), "create the enclosure: " + error) ||
        !PlugWhileRunning(scenario, tool, *enclosure)) {
        return;
    }
    CheckStartScreen(scenario, tool, "enclosure beside QEMU's disks");

    // The refresh with the enclosure and both disks attached.
    constexpr int kRefreshes = 5;
    std::vector<double> times;
    for (int i = 0; i < kRefreshes; ++i) {
        const std::size_t before = tool.io().Count();
        const auto start = Clock::now();
        tool.form().btn_RefreshClick(&tool.form().btn_Refresh);
        times.push_back(Seconds(Clock::now() - start) * 1000.0);
        if (i == 0) {
            scenario.Note("one refresh: " + CommandSummary(tool.io().Since(before)));
        }
    }
    std::sort(times.begin(), times.end());
    // With five sorted samples, index 5 / 2 = 2 is the middle one; the median relies on kRefreshes
    // being odd.
    scenario.Measure("refresh_median", times[kRefreshes / 2], "ms");
    scenario.Measure("refresh_min", times.front(), "ms");
    scenario.Measure("refresh_max", times.back(), "ms");
    CheckStartScreen(scenario, tool, "after the timed refreshes");

    // Index 0 covers everything sent to these disks since the window was created, the timed
    // refreshes included.
    for (const std::string& path : qemuPaths) {
        const auto sent = tool.io().Since(0, path);
        scenario.Check(CountWhere(sent, IsDataOutSent) == 0, "a data-out command reached " + path);
        scenario.Check(
            CountWhere(
                sent, [](const ExchangeRecord& r) { return r.share == ShareMode::Exclusive; }) == 0,
            "an exclusive open of " + path);
    }
}

// With two enclosures attached the tool must list both, warn and offer neither button; once the
// second is unplugged it has to return to the normal start screen by itself. The second gadget
// needs its own name, UDC and serial: a UDC takes one gadget at a time, and Disk finds the disk by
// its serial.
void TwoEnclosures(Scenario& scenario) {
    auto first = scenario.PlugEnclosure(DefaultEnclosure());
    auto second = scenario.PlugEnclosure({"encl1", "dummy_udc.1", "R9-SIM-0002", "00.02.00.09"});
    if (!first || !second) {
        return;
    }
    ToolUnderTest tool(scenario.events());
    scenario.events().DrainUntilQuiet(10ms);
    const TForm1& form = tool.Start();
    scenario.Check(tool.ListItems() == std::vector<std::string>{kEnclosureItem, kEnclosureItem},
                   "list " + Join(tool.ListItems()));
    scenario.Check(tool.Screen() == kScreenMultipleAttach,
                   "screen " + std::to_string(tool.Screen()) + ": " + tool.ScreenText());
    scenario.Check(!form.TntBtn_upd.visible && !form.TntBtn_exit.visible,
                   "UPDATE and EXIT hidden with two enclosures");
    const auto& boxes = tool.ui().Boxes();
    // The latest box is the one examined, and its caption and style have to match exactly.
    scenario.Check(
        !boxes.empty() && boxes.back().caption == "Warring" &&
            boxes.back().style == (MessageBoxStyle::kTaskModal | MessageBoxStyle::kIconWarning),
        "the multiple-device warning box");
    scenario.Check(CountWhere(tool.io().Since(0), IsDataOutSent) == 0,
                   "nothing written with two enclosures attached");

    if (UnplugWhileRunning(scenario, tool, *second)) {
        CheckStartScreen(scenario, tool, "one enclosure left");
    }
}

// Tries an update while another holder has the sg node, and then again with the block node. Either
// must stop the update before a data-out command is sent, which is checked both in the tool's own
// records and in the gadget's state.
void HeldByAnotherProgram(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool(scenario.events());
    if (!TellGadgetTheImage(scenario, tool, *enclosure)) {
        return;
    }
    scenario.events().DrainUntilQuiet(10ms);
    tool.Start();
    CheckStartScreen(scenario, tool, "before the other program");
    const ScsiDiskInfo disk = enclosure->Disk();

    for (const std::string& node : {disk.sgNode, disk.blockNode}) {
        // The holder lives for one pass of the loop, so one node is held at a time, and it is
        // still alive during the refresh that ends the pass.
        NodeHolder holder;
        if (!scenario.Check(holder.Hold(node), "the other program holds " + node)) {
            continue;
        }
        // The gadget's own counter, read before the click: if it is 3 here, it must still be 3
        // after the refused update.
        const long dataOutBefore = enclosure->StateNumber("data_out");
        const std::size_t first = tool.io().Count();
        const bool updated = tool.ClickUpdate();
        const auto exchanges = tool.io().Since(first);
        scenario.Note(node + " held: " + CommandSummary(exchanges) +
                      (exchanges.empty() ? "" : "; first: " + exchanges.front()->Text()));
        scenario.Check(!updated, "the update refused while another program holds " + node);
        CheckUpdateOutcome(scenario, tool, false);
        scenario.Check(
            CountWhere(exchanges, IsDataOutSent) == 0,
            "no data-out command got past the exclusive open while " + node + " is held");
        scenario.Check(
            enclosure->StateNumber("data_out") == dataOutBefore &&
                enclosure->StateField("image") == "0",
            "nothing written while " + node + " is held: " + enclosure->Control("state"));
        // The next variant starts from the update-required screen again.
        tool.form().btn_RefreshClick(&tool.form().btn_Refresh);
    }
}

// The update over the real kernel: the whole cycle, an enclosure pulled during the download,
// a disk another program holds.
#include <algorithm>

#include "tests/vm/scenarios/NodeHolder.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/WindowChecks.h"

namespace {

using namespace std::chrono_literals;

// The message pump of the update at which the enclosure is pulled: the update's own two
// pumps, then one after each written piece.
constexpr int kUnplugAtPiece = 12;
// A data-out command's timeout: the update must end well within it after an unplug.
constexpr std::chrono::seconds kDataOutCommandTimeout{kDataOutTimeout};

// Hands the gadget the image the tool carries, starts the tool and checks its first screen;
// false when the gadget did not take the image.
bool StartWithCarriedImage(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& enclosure,
                           const char* when) {
    if (!TellGadgetTheImage(scenario, tool, enclosure)) {
        return false;
    }
    tool.Start();
    CheckStartScreen(scenario, tool, when);
    return true;
}

// Pulls the enclosure during the download, between two commands from the window's message
// pump or, `inFlight`, by the gadget while a WRITE BUFFER waits for its status; checks the
// failure, and plugs the enclosure in again after a power cycle.
void PullDuringUpdate(Scenario& scenario, ToolUnderTest& tool, EnclosureGadget& enclosure,
                      bool inFlight) {
    const std::string how = inFlight ? "in flight" : "between commands";
    Clock::time_point unpluggedAt{};
    std::size_t exchangesAtUnplug = 0;
    const std::size_t first = tool.io().Count();
    tool.ui().events().Clear();
    if (inFlight) {
        scenario.Check(enclosure.Control("unplug-at WRITE_BUFFER " + std::to_string(kUnplugAtPiece))
                           .starts_with("ok"),
                       "arm the gadget's unplug");
    } else {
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
    if (PlugWhileRunning(scenario, tool, enclosure)) {
        CheckStartScreen(scenario, tool, ("replugged after the pull " + how).c_str());
    }
}

}  // namespace

void UpdateCycle(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool;
    if (!StartWithCarriedImage(scenario, tool, *enclosure, "first refresh")) {
        return;
    }
    const ScsiDiskInfo disk = enclosure->Disk();
    scenario.Check(tool.SelectedPath() == "usbstor#" + disk.sgNode,
                   "selected path " + tool.SelectedPath());

    const std::size_t first = tool.io().Count();
    const auto start = Clock::now();
    const bool updated = tool.ClickUpdate();
    const double seconds = Seconds(Clock::now() - start);
    const auto exchanges = tool.io().Since(first);
    scenario.Note("update: " + std::to_string(exchanges.size()) + " exchanges in " +
                  std::to_string(seconds) + " s: " + CommandSummary(exchanges));
    scenario.Check(updated, "the update succeeded");
    CheckUpdateOutcome(scenario, tool, true);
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
void UnplugMidDownload(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool;
    if (!StartWithCarriedImage(scenario, tool, *enclosure, "before the update")) {
        return;
    }
    PullDuringUpdate(scenario, tool, *enclosure, false);
    PullDuringUpdate(scenario, tool, *enclosure, true);
    scenario.Check(tool.ClickUpdate(), "an update after the replug succeeds");
    CheckUpdateOutcome(scenario, tool, true);
    scenario.Check(enclosure->StateField("image") == "1",
                   "the bridge holds the image after the retry");
}
namespace {

// Another program holds the disk's sg node or its block node (as a mounted file system
// would) while the user presses UPDATE.
void UpdateWhileHeld(Scenario& scenario, bool blockNode) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool;
    if (!StartWithCarriedImage(scenario, tool, *enclosure, "before the other program")) {
        return;
    }
    const ScsiDiskInfo disk = enclosure->Disk();
    const std::string node = blockNode ? disk.blockNode : disk.sgNode;
    NodeHolder holder;
    if (!scenario.Check(holder.Hold(node), "the other program holds " + node)) {
        return;
    }
    const long dataOutBefore = enclosure->StateNumber("data_out");
    const std::size_t first = tool.io().Count();
    const bool updated = tool.ClickUpdate();
    const auto exchanges = tool.io().Since(first);
    scenario.Note(node + " held: " + CommandSummary(exchanges) +
                  (exchanges.empty() ? "" : "; first: " + exchanges.front()->Text()));
    scenario.Check(!updated, "the update refused while another program holds " + node);
    CheckUpdateOutcome(scenario, tool, false);
    scenario.Check(CountWhere(exchanges, IsDataOutSent) == 0,
                   "no data-out command got past the exclusive open while " + node + " is held");
    scenario.Check(enclosure->StateNumber("data_out") == dataOutBefore &&
                       enclosure->StateField("image") == "0",
                   "nothing written while " + node + " is held: " + enclosure->Control("state"));
}

}  // namespace

void HeldSgNode(Scenario& scenario) {
    UpdateWhileHeld(scenario, false);
}

void HeldBlockNode(Scenario& scenario) {
    UpdateWhileHeld(scenario, true);
}

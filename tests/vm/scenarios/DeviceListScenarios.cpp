// The device list over the real kernel: disks that are no bridge beside the enclosure, and
// two enclosures at once.
#include <algorithm>

#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/SysfsDisks.h"
#include "tests/vm/scenarios/WindowChecks.h"

// Starts the window with no enclosure attached, plugs one in while it runs, times the refresh and
// finally goes through everything sent to QEMU's disks. The order matters: the first screen and
// list checks hold only while the enclosure is absent.
void QemuDisksBeside(Scenario& scenario) {
    ToolUnderTest tool;
    tool.Start();
    scenario.Check(tool.Screen() == kScreenNoDevice,
                   "with QEMU's disks only: screen " + std::to_string(tool.Screen()));
    scenario.Check(tool.ListItems() == std::vector<std::string>{"No available device!!!"},
                   "list " + Join(tool.ListItems()));

    // Both of QEMU's disks were probed with their bus tokens, and left out.
    std::vector<std::string> qemuPaths;
    for (const ScsiDiskInfo& disk : ListScsiDisks()) {
        // The path is built as the driver bus token plus the sg node, and has to equal the path in
        // the tool's I/O record, because Since filters by it.
        const std::string token = disk.usbDriver == "uas" ? "scsi#" : "usbstor#";
        qemuPaths.push_back(token + disk.sgNode);
    }
    scenario.Check(qemuPaths.size() == 2, std::to_string(qemuPaths.size()) + " QEMU disks");
    for (const std::string& path : qemuPaths) {
        const auto sent = tool.io().Since(0, path);
        scenario.Note(path + " probed: " + CommandSummary(sent));
        scenario.Check(!sent.empty(), path + " was probed");
    }

    // Only created here, not yet attached: PlugWhileRunning does that with the window already up.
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
        // Count marks the end of the record so far, so Since(before) returns the commands of this
        // refresh alone.
        const std::size_t before = tool.io().Count();
        const auto start = Clock::now();
        tool.form().btn_RefreshClick(&tool.form().btn_Refresh);
        times.push_back(Seconds(Clock::now() - start) * 1000.0);
        // The summary is taken after the time was stored, so it adds nothing to the measurement.
        if (i == 0) {
            scenario.Note("one refresh: " + CommandSummary(tool.io().Since(before)));
        }
    }
    std::sort(times.begin(), times.end());
    // With five sorted times, index 5 / 2 = 2 is the middle one. The sort also puts the minimum
    // first and the maximum last.
    scenario.Measure("refresh_median", times[kRefreshes / 2], "ms");
    scenario.Measure("refresh_min", times.front(), "ms");
    scenario.Measure("refresh_max", times.back(), "ms");
    CheckStartScreen(scenario, tool, "after the timed refreshes");

    // Since(0, path) reaches back to the start of the record, so these checks cover the first
    // probe, the plugging and the timed refreshes together.
    for (const std::string& path : qemuPaths) {
        const auto sent = tool.io().Since(0, path);
        scenario.Check(CountWhere(sent, IsDataOutSent) == 0, "a data-out command reached " + path);
        scenario.Check(
            CountWhere(
                sent, [](const ExchangeRecord& r) { return r.share == ShareMode::Exclusive; }) == 0,
            "an exclusive open of " + path);
    }
}
// Both enclosures are attached before the window starts, so its first list already holds two, and
// the warning box is expected from the start itself.
void TwoEnclosures(Scenario& scenario) {
    auto first = scenario.PlugEnclosure(DefaultEnclosure());
    auto second = scenario.PlugEnclosure({"encl1", "dummy_udc.1", "R9-SIM-0002", "00.02.00.09"});
    if (!first || !second) {
        return;
    }
    ToolUnderTest tool;
    const TForm1& form = tool.Start();
    // Both enclosures are expected under the same item text, so the list alone does not tell them
    // apart.
    scenario.Check(tool.ListItems() == std::vector<std::string>{kEnclosureItem, kEnclosureItem},
                   "list " + Join(tool.ListItems()));
    scenario.Check(tool.Screen() == kScreenMultipleAttach,
                   "screen " + std::to_string(tool.Screen()) + ": " + tool.ScreenText());
    scenario.Check(!form.TntBtn_upd.visible && !form.TntBtn_exit.visible,
                   "UPDATE and EXIT hidden with two enclosures");
    // The emptiness test comes first because back() on an empty vector is undefined. The caption
    // is compared letter for letter with what the window shows, so its spelling here has to follow
    // the window's.
    const auto& boxes = tool.ui().Boxes();
    scenario.Check(
        !boxes.empty() && boxes.back().caption == "Warring" &&
            boxes.back().style == (MessageBoxStyle::kTaskModal | MessageBoxStyle::kIconWarning),
        "the multiple-device warning box");
    scenario.Check(CountWhere(tool.io().Since(0), IsDataOutSent) == 0,
                   "nothing written with two enclosures attached");

    // Only the second is unplugged; first stays in scope, so the window should return to the
    // normal start screen for a single enclosure.
    if (UnplugWhileRunning(scenario, tool, *second)) {
        CheckStartScreen(scenario, tool, "one enclosure left");
    }
}

// Traces of the window over the real kernel, for the replay tests of tests/traces/: the
// window's own ports (SG_IO, the udev disk list) wrapped in a trace session, the window
// started and UPDATE pressed where it is offered (what the replay test does with a trace),
// and each trace handed back to the host. The bridge receives the generated test image.
#include <memory>

#include "linux/trace/LinuxTraceFileOpener.h"
#include "sim/ProgramTraceImage.h"
#include "tests/vm/common/SysFiles.h"
#include "tests/vm/scenarios/ReturnedFiles.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/WindowChecks.h"
#include "trace/TraceReader.h"
#include "trace/TraceSession.h"

namespace {

constexpr const char* kTraceFolder = "/tmp/traces/";
// The piece of the download during which the enclosure is pulled, and a byte of the image
// the bridge reads back flipped.
constexpr int kUnplugAtPiece = 12;
constexpr int kCorruptReadBackByte = 5000;

// One traced run of the window: the session outlives the window that writes to it.
class TracedWindow {
public:
    explicit TracedWindow(Scenario& scenario, std::string file)
        : scenario_(scenario), file_(std::move(file)), path_(kTraceFolder + file_) {}

    // Opens the trace and starts the window on it; false when the trace cannot be created.
    bool Start() {
        std::string error;
        MakeDirectories(kTraceFolder);
        LinuxTraceFileOpener files;
        session_ =
            TraceSession::Open(files, path_, ExistingTrace::Replace, {"fwvm-scenarios", "1.0.0"},
                               ProgramTraceImage(), tool_.io(), tool_.disks(), error);
        if (!scenario_.Check(session_ != nullptr, "create the trace " + path_ + ": " + error)) {
            return false;
        }
        tool_.Start(session_->Io(), session_->Disks());
        return true;
    }

    // Presses UPDATE when it is offered; true when the update succeeded.
    bool UpdateIfOffered() {
        offered_ = tool_.Shown(tool_.form().TntBtn_upd);
        return offered_ && tool_.ClickUpdate();
    }
    bool Offered() const { return offered_; }

    // Ends the trace, reads it back as the replay test will, and sends it to the host.
    void Finish() {
        std::string error;
        if (!scenario_.Check(session_->Finish(error), "finish " + file_ + ": " + error)) {
            return;
        }
        Trace trace;
        if (!scenario_.Check(ReadTraceFile(path_, ProgramTraceImage(), trace, error),
                             "read back: " + error)) {
            return;
        }
        scenario_.Note(file_ + ": " + std::to_string(trace.events.size()) + " events, " +
                       CommandSummary(tool_.io().Since(0)));
        scenario_.Check(ReturnFileToHost(path_, file_, error), "return " + file_ + ": " + error);
    }

    ToolUnderTest& tool() { return tool_; }

private:
    Scenario& scenario_;
    std::string file_;
    std::string path_;
    std::unique_ptr<TraceSession> session_;  // declared before the tool: destroyed after it
    ToolUnderTest tool_;
    bool offered_ = false;
};

// The tool started beside QEMU's disks only: both probed, neither listed.
void RecordPlainDisks(Scenario& scenario) {
    TracedWindow run(scenario, "vm-plain-usb-disks.jsonl");
    if (!run.Start()) {
        return;
    }
    scenario.Check(
        run.tool().Screen() == kScreenNoDevice && !run.UpdateIfOffered() && !run.Offered(),
        "QEMU's disks only: the no-device screen, no UPDATE");
    scenario.Check(CountWhere(run.tool().io().Since(0), IsDataOutSent) == 0,
                   "nothing written to QEMU's disks");
    run.Finish();
}

// The enclosure beside QEMU's disks; `arm` prepares the gadget's fault before UPDATE, and
// `check` looks at the outcome.
template <typename Arm, typename Check>
void RecordUpdate(Scenario& scenario, const char* file, Arm arm, Check check) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    TracedWindow run(scenario, file);
    if (!TellGadgetTheImage(scenario, run.tool(), *enclosure) || !run.Start()) {
        return;
    }
    CheckStartScreen(scenario, run.tool(), file);
    arm(*enclosure);
    const bool updated = run.UpdateIfOffered();
    scenario.Check(run.Offered(), std::string("UPDATE offered: ") + file);
    check(updated, *enclosure);
    CheckUpdateOutcome(scenario, run.tool(), updated);
    run.Finish();
}

}  // namespace

void RecordTraces(Scenario& scenario) {
    RecordPlainDisks(scenario);
    RecordUpdate(
        scenario, "vm-update-succeeds.jsonl", [](EnclosureGadget&) {},
        [&](bool updated, EnclosureGadget& enclosure) {
            scenario.Check(updated, "the update succeeded");
            scenario.Check(
                enclosure.StateField("image") == "1" && enclosure.StateField("flag") == "0x40",
                "image and NVRAM flag on the bridge: " + enclosure.Control("state"));
        });
    RecordUpdate(
        scenario, "vm-read-back-differs.jsonl",
        [&](EnclosureGadget& enclosure) {
            scenario.Check(enclosure.Control("corrupt-readback " +
                                             std::to_string(kCorruptReadBackByte)) == "ok",
                           "arm the read-back fault");
        },
        [&](bool updated, EnclosureGadget& enclosure) {
            scenario.Check(!updated, "the update with a differing read-back failed");
            scenario.Check(
                enclosure.StateField("flag") == "0x00",
                "no NVRAM flag after a differing read-back: " + enclosure.Control("state"));
        });
    RecordUpdate(
        scenario, "vm-device-vanishes-mid-download.jsonl",
        [&](EnclosureGadget& enclosure) {
            scenario.Check(enclosure.Control("unplug-at WRITE_BUFFER " +
                                             std::to_string(kUnplugAtPiece)) == "ok",
                           "arm the gadget's unplug");
        },
        [&](bool updated, EnclosureGadget& enclosure) {
            scenario.Check(!updated, "the update of a vanished enclosure failed");
            scenario.Check(
                enclosure.StateField("image") == "0" && enclosure.StateField("flag") == "0x00",
                "nothing complete reached the bridge: " + enclosure.Control("state"));
        });
}

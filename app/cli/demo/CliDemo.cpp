// The command-line program over simulated enclosures and the test image, on the real
// terminal: for trying it without an enclosure, and for the README's terminal sessions.
//
//   korvant-fwupdate-cli-demo [--instant] SCENARIO [ARGUMENTS...]
//
// The devices answer with the small real latency of the demo window's, and the simulated
// clock's waits take real time, so the progress bar and the countdown of update --wait can be
// watched; --instant takes both away. A power cycle, for update --wait, comes 4 s into the wait.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/demo/DemoPace.h"
#include "app/cli/linux/LinuxConsole.h"
#include "app/cli/linux/PosixSignalHold.h"
#include "app/demo/LatencyDeviceIo.h"
#include "cli/CliProgram.h"
#include "linux/image/LinuxImageFiles.h"
#include "linux/trace/LinuxTraceFileOpener.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimDiskInterfaces.h"
#include "sim/SimHotplug.h"
#include "sim/SimInstanceLock.h"

namespace {

constexpr const char* kProgram = "korvant-fwupdate-cli-demo";
// Each scenario attaches a bridge here, and PowerCyclingSignals relies on finding one. The help
// text's example for scenario two names /dev/sg3, the device in kSecondPath, so those two have to
// change together.
constexpr const char* kFirstPath = "usbstor#/dev/sg2";
constexpr const char* kSecondPath = "usbstor#/dev/sg3";
constexpr const char* kDiskPath = "usbstor#/dev/sg4";
// Both times count from the Release() that schedules them, in simulated milliseconds. The disk is
// therefore away for 7000 - 4000 = 3000 ms, and the power-on time must stay the larger of the two.
constexpr std::uint64_t kPowerOffAfterMs = 4000;
constexpr std::uint64_t kPowerOnAfterMs = 7000;
constexpr int kRefusedPiece = 13;
constexpr int kPieces = 65;
constexpr int kUsage = 2;
// The demo window's latency per exchange: the update takes about two seconds.
constexpr std::uint32_t kExchangeLatencyMs = 15;
constexpr FirmwareVersion kVersionUnsupported = {0x00, 0x02, 0x00, 0x0A};
constexpr std::size_t kScenarioColumn = 12;  // where a scenario's description starts

// The signals are held as the real program holds them (Ctrl-C or a closed pipe waits for the
// end of the update), and the enclosure is power-cycled once the program waits for it.
class PowerCyclingSignals : public SignalHold {
public:
    PowerCyclingSignals(SimClock& clock, SimHotplugEvents& events, SimHotplug& plugs,
                        SimDeviceIo& io)
        : clock_(clock), events_(events), plugs_(plugs), io_(io) {}
    void Hold() override { held_.Hold(); }
    // Ends the real hold first and keeps its answer for the caller, then schedules the unplugging
    // and the return of the first enclosure. The events are set on each call, whether or not a
    // signal arrived, and fire only if simulated time gets that far.
    bool Release() override {
        const bool arrived = held_.Release();
        // Find's result is dereferenced and its target cast to SimBridge without a check, so a new
        // scenario must also attach a bridge at kFirstPath.
        SimDisk& disk = *io_.Find(kFirstPath);
        const auto bridge = std::static_pointer_cast<SimBridge>(disk.target);
        const std::uint64_t now = clock_.NowMs();
        // The disk and this object are captured by reference and must outlive the scheduled
        // events; the bridge is held by a shared pointer of the event's own. The power cycle
        // happens while the disk is unplugged, before the later event plugs it in again.
        events_.At(now + kPowerOffAfterMs, [this, &disk, bridge] {
            plugs_.Unplug(disk);
            bridge->PowerCycle();
        });
        events_.At(now + kPowerOnAfterMs, [this, &disk] { plugs_.Plug(disk); });
        return arrived;
    }

private:
    PosixSignalHold held_;
    SimClock& clock_;
    SimHotplugEvents& events_;
    SimHotplug& plugs_;
    SimDeviceIo& io_;
};

struct Scenario {
    const char* name;
    const char* what;
    // Puts the scenario's devices into the simulated port and, where an open is to fail, the
    // reason to report. main calls it once, before the program runs.
    std::function<void(SimDeviceIo&, SimOpenFailureReasons&)> attach;
};

// FindScenario and HelpText both read this table, so a new entry can be chosen and is listed
// without further code. A line break in a description is allowed; the help indents what follows
// it.
const Scenario kScenarios[] = {
    {"one", "an enclosure on 00.02.00.09, the firmware that needs the update",
     [](SimDeviceIo& io, SimOpenFailureReasons&) {
         io.AttachBridge(kFirstPath, SimBridge::Enclosure());
     }},
    {"two", "two such enclosures and a USB disk that is no bridge: update wants --device",
     [](SimDeviceIo& io, SimOpenFailureReasons&) {
         io.AttachBridge(kFirstPath, SimBridge::Enclosure());
         io.AttachBridge(kSecondPath, SimBridge::Enclosure());
         io.AttachBridge(kDiskPath, SimBridge::PlainDisk());
     }},
    {"new", "an enclosure already on 58.01.00.01: nothing to do",
     [](SimDeviceIo& io, SimOpenFailureReasons&) {
         io.AttachBridge(kFirstPath, SimBridge::Enclosure(kVersionUpToDate));
     }},
    {"refusing", "an enclosure that refuses piece 13 of every download: the update fails",
     [](SimDeviceIo& io, SimOpenFailureReasons&) {
         io.AttachBridge(kFirstPath, SimBridge::Enclosure());
         SimDisk& disk = *io.Find(kFirstPath);
         // The faults are numbered 13 and 2 * 13 = 26, both on WriteBuffer commands; the
         // static_assert in main covers these numbers.
         disk.faults.push_back({SimCommand::WriteBuffer, kRefusedPiece});
         disk.faults.push_back({SimCommand::WriteBuffer, 2 * kRefusedPiece});
     }},
    {"others",
     "an enclosure on 00.02.00.10, which is not updated, a bridge of another\n"
     "Korvant family and a disk that cannot be opened",
     [](SimDeviceIo& io, SimOpenFailureReasons& reasons) {
         io.AttachBridge(kFirstPath, SimBridge::Enclosure(kVersionUnsupported));
         io.AttachBridge(kSecondPath, SimBridge::OtherFamily("580"));
         io.AttachBridge(kDiskPath, SimBridge::Enclosure());
         io.Find(kDiskPath)->refusesOpen = true;
         // The reason is stored under the same path as the disk that refuses to open, because
         // reasons are looked up by path.
         reasons.reasons[kDiskPath] =
             "permission denied (start the tool as root, or install its udev rule)";
     }},
};

std::string HelpText() {
    std::string text =
        std::string("usage: ") + kProgram + " [--instant] SCENARIO [ARGUMENTS...]\n" + "       " +
        kProgram + " --help\n\n" +
        "Runs korvant-fwupdate-cli with ARGUMENTS on simulated enclosures, carrying the\n"
        "generated test image in place of the firmware. The devices answer with a small real\n"
        "latency, so the progress bar and the countdown of update --wait can be watched; the\n"
        "enclosure is power-cycled 4 seconds into the wait.\n\n"
        "Scenarios:\n";
    for (const Scenario& scenario : kScenarios) {
        std::string name = std::string("  ") + scenario.name;
        // Pads or cuts to 12 characters, the two leading spaces included. "  refusing" has 10 and
        // gets two spaces; a scenario name of more than 10 characters would lose its end here.
        name.resize(kScenarioColumn, ' ');
        text += name;
        for (const char c : std::string_view(scenario.what)) {
            // A line break in the description is followed by 12 spaces, so that the continued text
            // lines up under the first line.
            text += c == '\n' ? "\n" + std::string(kScenarioColumn, ' ') : std::string(1, c);
        }
        text += "\n";
    }
    return text +
           "\nOptions:\n"
           "  --instant  no real latency or waits: the devices answer at once\n\n"
           "Examples:\n"
           "  " +
           kProgram +
           " one update --wait\n"
           "  " +
           kProgram +
           " two update --device /dev/sg3 --yes\n"
           "  " +
           kProgram + " others list --json\n";
}

// The name must match exactly, case included. The result points into the static table, so nobody
// frees it; null means there is no such scenario.
const Scenario* FindScenario(std::string_view name) {
    for (const Scenario& scenario : kScenarios) {
        if (name == scenario.name) {
            return &scenario;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // The comparison comes down to kRefusedPiece < kPieces: now 26 < 65 + 13 = 78. With a refused
    // piece of 65 it would read 130 < 130 and stop the build.
    static_assert(2 * kRefusedPiece < kPieces + kRefusedPiece);
    // The views point into argv, which lasts as long as main. With argc 0 both ends are the same
    // and the list is empty, instead of starting past its end.
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Help is the demo's own only as the first argument. After a scenario name, --help is passed
    // on to RunCli like any other argument.
    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        (void)std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    // Recognized only in front of the scenario; further back it is left among the program's
    // arguments.
    const bool instant = !arguments.empty() && arguments.front() == "--instant";
    if (instant) {
        arguments.erase(arguments.begin());
    }
    // Null stands for a missing name as well as an unknown one. Both print the usage and return 2,
    // but only an unknown name is quoted.
    const Scenario* scenario = arguments.empty() ? nullptr : FindScenario(arguments.front());
    if (scenario == nullptr) {
        if (!arguments.empty()) {
            (void)std::fprintf(stderr, "%s: unknown scenario '%.*s'\n", kProgram,
                               static_cast<int>(arguments.front().size()),
                               arguments.front().data());
        }
        (void)std::fprintf(stderr,
                           "usage: %s [--instant] SCENARIO [ARGUMENTS...]\nTry '%s --help'.\n",
                           kProgram, kProgram);
        return kUsage;
    }
    // Drops the scenario's name, so "two update --yes" reaches RunCli as "update --yes".
    arguments.erase(arguments.begin());

    IgnoreBrokenPipes();
    SimClock simClock;
    SimDeviceIo simulated(simClock);
    SimOpenFailureReasons openFailures;
    scenario->attach(simulated, openFailures);
    // Wraps the same simulated devices, so either choice below works on the scenario's state. The
    // paced objects are built in both modes and merely left unused with --instant.
    LatencyDeviceIo paced(simulated, kExchangeLatencyMs);
    // The cast gives both branches the common type DeviceIo, so the reference binds to one of the
    // two existing objects. The clock and the hotplug events below are chosen in the same way.
    DeviceIo& io = instant ? static_cast<DeviceIo&>(simulated) : paced;
    SimDiskInterfaces disks(simulated);
    EmbeddedResourceStore resources = ProgramResourceStore();
    LinuxConsole console;
    SimCliClock simCliClock(simClock);
    PacedClock pacedClock(simClock);
    Clock& clock = instant ? static_cast<Clock&>(simCliClock) : pacedClock;
    SimHotplugEvents simHotplug(simClock);
    PacedHotplugEvents pacedHotplug(simClock, simHotplug);
    HotplugEvents& hotplug = instant ? static_cast<HotplugEvents&>(simHotplug) : pacedHotplug;
    // Plugging and unplugging raise the event on simHotplug itself; the paced wrapper passes its
    // waits to that object, so the event is seen in both modes. The callback holds a reference, so
    // simHotplug has to be declared before plugs.
    SimHotplug plugs([&](std::uintptr_t) { simHotplug.Raise(); });
    // Gets the simulated clock and events, not the paced ones: the power cycle is scheduled in
    // simulated time, and the wrappers only add real waiting to it.
    PowerCyclingSignals signals(simClock, simHotplug, plugs, simulated);
    SimMachine machine;
    SimInstanceLock lock(machine);
    LinuxTraceFileOpener traceOpener(TraceRights::InvokingUser);  // as the program opens its traces
    // --image reads a real file, as the program does, held to the test image's digest.
    const LinuxImageFiles imageFiles(ImageFileRights::InvokingUser);

    // The ports refer to the objects above, which therefore have to live until RunCli returns. The
    // null stands where the real program passes its device route's Holder(); no helper is involved
    // here.
    const CliPorts ports{io,      disks,        resources, console,     clock,   hotplug,
                         signals, openFailures, lock,      traceOpener, nullptr, &imageFiles};
    return RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", "1.0.0"});
}

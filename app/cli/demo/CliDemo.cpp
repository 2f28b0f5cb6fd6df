// The command-line program over simulated enclosures and the test image, on the real
// terminal: for trying it without an enclosure, and for the README's terminal sessions.
//
//   korvant-fwupdate-cli-demo SCENARIO [ARGUMENTS...]
//
// SCENARIO: one (an enclosure that needs the update), two (two of them and a plain USB disk),
// new (one that is up to date), refusing (one that refuses piece 13 of every download).
// Simulated time runs as fast as the program asks: a power cycle, for update --wait, comes 4 s
// into the wait.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/cli/linux/LinuxConsole.h"
#include "app/cli/linux/PosixSignalHold.h"
#include "cli/CliProgram.h"
#include "linux/image/LinuxImageFiles.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimCliPorts.h"
#include "sim/SimDiskInterfaces.h"
#include "sim/SimHotplug.h"
#include "sim/SimInstanceLock.h"

namespace {

constexpr const char* kFirstPath = "usbstor#/dev/sg2";
constexpr const char* kSecondPath = "usbstor#/dev/sg3";
constexpr const char* kDiskPath = "usbstor#/dev/sg4";
constexpr std::uint64_t kPowerOffAfterMs = 4000;
constexpr std::uint64_t kPowerOnAfterMs = 7000;
constexpr int kRefusedPiece = 13;
constexpr int kPieces = 65;

// The signals are held as the real program holds them (Ctrl-C or a closed pipe waits for the
// end of the update), and the enclosure is power-cycled once the program waits for it.
class PowerCyclingSignals : public SignalHold {
public:
    PowerCyclingSignals(SimClock& clock, SimHotplugEvents& events, SimHotplug& plugs,
                        SimDeviceIo& io)
        : clock_(clock), events_(events), plugs_(plugs), io_(io) {}
    void Hold() override { held_.Hold(); }
    bool Release() override {
        const bool arrived = held_.Release();
        SimDisk& disk = *io_.Find(kFirstPath);
        const auto bridge = std::static_pointer_cast<SimBridge>(disk.target);
        const std::uint64_t now = clock_.NowMs();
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

bool SetUp(std::string_view scenario, SimDeviceIo& io) {
    if (scenario == "one" || scenario == "refusing") {
        io.AttachBridge(kFirstPath, SimBridge::Enclosure());
        if (scenario == "refusing") {
            SimDisk& disk = *io.Find(kFirstPath);
            disk.faults.push_back({SimCommand::WriteBuffer, kRefusedPiece});
            disk.faults.push_back({SimCommand::WriteBuffer, 2 * kRefusedPiece});
        }
        return true;
    }
    if (scenario == "two") {
        io.AttachBridge(kFirstPath, SimBridge::Enclosure());
        io.AttachBridge(kSecondPath, SimBridge::Enclosure());
        io.AttachBridge(kDiskPath, SimBridge::PlainDisk());
        return true;
    }
    if (scenario == "new") {
        io.AttachBridge(kFirstPath, SimBridge::Enclosure(kVersionUpToDate));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(2 * kRefusedPiece < kPieces + kRefusedPiece);
    if (argc < 2) {
        (void)std::fputs("usage: korvant-fwupdate-cli-demo one|two|new|refusing [ARGUMENTS...]\n",
                         stderr);
        return 2;
    }
    SimClock simClock;
    SimDeviceIo io(simClock);
    if (!SetUp(argv[1], io)) {
        (void)std::fprintf(stderr, "unknown scenario '%s'\n", argv[1]);
        return 2;
    }
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    IgnoreBrokenPipes();
    SimDiskInterfaces disks(io);
    EmbeddedResourceStore resources = ProgramResourceStore();
    LinuxConsole console;
    SimCliClock clock(simClock);
    SimHotplugEvents hotplug(simClock);
    SimHotplug plugs([&](std::uintptr_t) { hotplug.Raise(); });
    PowerCyclingSignals signals(simClock, hotplug, plugs, io);
    SimOpenFailureReasons openFailures;
    SimMachine machine;
    SimInstanceLock lock(machine);
    // --image reads a real file, as the program does, held to the test image's digest.
    const LinuxImageFiles imageFiles(ImageFileRights::InvokingUser);

    const CliPorts ports{io,      disks,        resources, console, clock,      hotplug,
                         signals, openFailures, lock,      nullptr, &imageFiles};
    return RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", "1.0.0"});
}

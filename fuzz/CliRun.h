// Runs the command-line program once on given device ports and the simulated ports of
// everything else (console, clock, device events, signals, open failures, instance lock,
// trace files in memory), with the generated test image, as the fuzz targets drive it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/CliProgram.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimCliPorts.h"
#include "sim/SimInstanceLock.h"
#include "sim/SimTraceFileOpener.h"

struct CliOutcome {
    int exitCode = 0;
    std::string out;
    std::string err;
};

inline CliOutcome RunCliOnce(DeviceIo& io, DiskInterfaces& disks, SimClock& clock,
                             const std::vector<std::string_view>& arguments,
                             bool terminal = false) {
    EmbeddedResourceStore images = ProgramResourceStore();
    SimConsole console;
    console.errorTerminal = terminal;  // the progress bar in place of lines
    SimCliClock cliClock(clock);
    SimHotplugEvents hotplug(clock);
    SimSignalHold signals;
    SimOpenFailureReasons openFailures;
    SimMachine machine;
    SimInstanceLock lock(machine);
    SimTraceFileOpener traceOpener;
    const CliPorts ports{io,      disks,   images,       console, cliClock,
                         hotplug, signals, openFailures, lock,    traceOpener};
    const int code = RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", "1.0.0"});
    return {code, std::move(console.out), std::move(console.err)};
}

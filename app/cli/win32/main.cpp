// The command-line program on Windows: the window's device ports and the console's.
#include <string_view>
#include <vector>

#include "app/cli/win32/Win32Console.h"
#include "cli/CliProgram.h"
#include "win32/Win32DeviceIo.h"
#include "win32/Win32DiskInterfaces.h"
#include "win32/Win32InstanceLock.h"
#include "win32/Win32ResourceStore.h"
#include "win32/Win32TraceFileOpener.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

    Win32DeviceIo io;
    Win32DiskInterfaces disks;
    Win32ResourceStore resources;
    Win32Console console;
    TickClock clock;
    WindowHotplugEvents hotplug;
    ConsoleControlHold signals;
    NoOpenFailureReasons openFailures;
    Win32InstanceLock lock;
    Win32TraceFileOpener traceOpener;

    const CliPorts ports{io,      disks,   resources,    console, clock,
                         hotplug, signals, openFailures, lock,    traceOpener};
    return RunCli(arguments, ports, CliIdentity{"fwupdate-cli", FWTOOL_VERSION});
}

// The command-line program on Windows: the window's device ports and the console's.
#include <string_view>
#include <vector>

#include "app/cli/win32/Win32Console.h"
#include "cli/CliProgram.h"
#include "update/ImageFileStore.h"
#include "win32/Win32DeviceIo.h"
#include "win32/Win32DiskInterfaces.h"
#include "win32/Win32ImageFiles.h"
#include "win32/Win32InstanceLock.h"
#include "win32/Win32ResourceStore.h"
#include "win32/Win32TraceFileOpener.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

    Win32DeviceIo io;
    Win32DiskInterfaces disks;
    // A build that pins the image's digest but carries no image takes the file beside it;
    // --image names one, read with the caller's rights, which the program runs with.
    const Win32ResourceStore carried;
    const Win32ImageFiles imageFiles;
    ImageFileStore resources(carried, imageFiles, InstalledImagePath(),
                             ImageFileUse::WhereNotCarried);
    Win32Console console;
    TickClock clock;
    WindowHotplugEvents hotplug;
    ConsoleControlHold signals;
    NoOpenFailureReasons openFailures;
    Win32InstanceLock lock;
    Win32TraceFileOpener traceOpener;

    const CliPorts ports{io,      disks,        resources, console,     clock,   hotplug,
                         signals, openFailures, lock,      traceOpener, nullptr, &imageFiles};
    return RunCli(arguments, ports, CliIdentity{"fwupdate-cli", FWTOOL_VERSION});
}

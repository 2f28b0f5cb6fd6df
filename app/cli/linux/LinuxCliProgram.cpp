#include "app/cli/linux/LinuxCliProgram.h"

#include <string>

#include "app/cli/linux/LinuxConsole.h"
#include "app/cli/linux/PosixSignalHold.h"
#include "cli/CliProgram.h"
#include "linux/helperclient/DeviceRoute.h"
#include "linux/helperclient/TextAuthAgent.h"
#include "linux/image/LinuxImageFiles.h"
#include "linux/lock/FileInstanceLock.h"
#include "linux/trace/LinuxTraceFileOpener.h"
#include "resources/EmbeddedResources.h"
#include "update/ImageFileStore.h"

int RunLinuxCli(std::span<const std::string_view> arguments, DiskInterfaces& listed) {
    LinuxConsole console;
    RecordedOpenFailures openFailures;
    PollBusWait wait;
    const auto route = DeviceRoute::Choose(wait, openFailures, [&console](const std::string& line) {
        console.Err("korvant-fwupdate-cli: " + line);
    });
    // Over SSH nobody else asks for the password polkit may want.
    TextAuthAgent agent;
    if (route->ThroughHelper()) {
        agent.Start();
    }
    RoundStartingDiskInterfaces disks(listed, openFailures);
    // A build that pins the image's digest but carries no image takes the installed file;
    // --image names one, read with the rights of the user the program runs for.
    const EmbeddedResourceStore carried = ProgramResourceStore();
    const LinuxImageFiles installedFiles;
    ImageFileStore resources(carried, installedFiles, kInstalledImagePath,
                             ImageFileUse::WhereNotCarried);
    const LinuxImageFiles userFiles(ImageFileRights::InvokingUser);
    MonotonicClock clock;
    MonitorHotplugEvents hotplug;
    PosixSignalHold signals;
    FileInstanceLock fileLock;
    // No thread of the program takes a signal the update holds (see PosixSignalHold.h).
    ThreadsWithoutHeldSignals lock(fileLock);
    // Under sudo or pkexec the trace is the user's file, created with the user's rights.
    LinuxTraceFileOpener traceOpener(TraceRights::InvokingUser);

    const CliPorts ports{route->Io(), disks,       resources,       console,
                         clock,       hotplug,     signals,         openFailures,
                         lock,        traceOpener, route->Holder(), &userFiles};
    return RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", FWTOOL_VERSION});
}

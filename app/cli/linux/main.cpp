// The command-line program on Linux: the window's ports (SG_IO on the SCSI generic nodes, the
// udev disk list, the hotplug monitor) and the console's.
#include <string_view>
#include <vector>

#include "app/cli/linux/LinuxConsole.h"
#include "app/cli/linux/PosixSignalHold.h"
#include "cli/CliProgram.h"
#include "linux/image/LinuxImageFiles.h"
#include "linux/lock/FileInstanceLock.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "linux/trace/LinuxTraceFileOpener.h"
#include "linux/udev/UdevDiskInterfaces.h"
#include "resources/EmbeddedResources.h"
#include "update/ImageFileStore.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    IgnoreBrokenPipes();

    RecordedOpenFailures openFailures;
    SgIoDeviceIo io;
    io.ReportOpenFailures(&openFailures);
    UdevDiskInterfaces udevDisks;
    RoundStartingDiskInterfaces disks(udevDisks, openFailures);
    // A build that pins the image's digest but carries no image takes the installed file;
    // --image names one, read with the rights of the user the program runs for.
    const EmbeddedResourceStore carried = ProgramResourceStore();
    const LinuxImageFiles installedFiles;
    ImageFileStore resources(carried, installedFiles, kInstalledImagePath,
                             ImageFileUse::WhereNotCarried);
    const LinuxImageFiles userFiles(ImageFileRights::InvokingUser);
    LinuxConsole console;
    MonotonicClock clock;
    MonitorHotplugEvents hotplug;
    PosixSignalHold signals;
    FileInstanceLock fileLock;
    // No thread of the program takes a signal the update holds (see PosixSignalHold.h).
    ThreadsWithoutHeldSignals lock(fileLock);
    // Under sudo or pkexec the trace is the user's file, created with the user's rights.
    LinuxTraceFileOpener traceOpener(TraceRights::InvokingUser);

    const CliPorts ports{io,      disks,        resources, console,     clock, hotplug,
                         signals, openFailures, lock,      traceOpener, &io,   &userFiles};
    return RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", FWTOOL_VERSION});
}

// The command-line program on Linux: the window's ports (the devices directly or through the
// privileged helper, the udev disk list, the hotplug monitor) and the console's.
#include <string_view>
#include <vector>

#include "app/cli/linux/LinuxCliProgram.h"
#include "app/cli/linux/LinuxConsole.h"
#include "linux/udev/UdevDiskInterfaces.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    IgnoreBrokenPipes();
    UdevDiskInterfaces disks;
    return RunLinuxCli(arguments, disks);
}

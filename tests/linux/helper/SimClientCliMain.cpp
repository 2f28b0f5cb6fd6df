// The command-line program over the simulated enclosures the tests' helper serves: its own
// disk list simulated at the same paths, the devices reached as the program reaches them (here,
// run as a user, through the helper).
//
//   fwtest-helper-cli ENCLOSURES ARGUMENTS...
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/cli/linux/LinuxCliProgram.h"
#include "app/cli/linux/LinuxConsole.h"
#include "sim/SimDiskInterfaces.h"
#include "tests/linux/helper/SimEnclosures.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    IgnoreBrokenPipes();
    SimClock clock;
    SimDeviceIo sim(clock);
    AttachSimDisks(sim, std::atoi(argv[1]));
    SimDiskInterfaces disks(sim);
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    return RunLinuxCli(arguments, disks);
}

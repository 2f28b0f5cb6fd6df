// The Windows window over simulated enclosures, for trying the window and the whole update
// under wine, where no disk answers: fwupdate-demo [ENCLOSURES [VERSION]]
//   ENCLOSURES  simulated enclosures attached over USB (default 1)
//   VERSION     "old" (default: the version that needs the update) or "new"
// It carries the generated test image, which is not firmware.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/win32/Program.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const int enclosures = __argc > 1 ? std::atoi(__argv[1]) : 1;
    const bool upToDate = __argc > 2 && std::strcmp(__argv[2], "new") == 0;

    SimClock clock;
    SimDeviceIo io(clock);
    for (int i = 0; i < enclosures; ++i) {
        io.AttachBridge("usbstor#sim" + std::to_string(i),
                        SimBridge::Enclosure(upToDate ? kVersionUpToDate : kVersionNeedsUpdate));
    }
    SimDiskInterfaces disks(io);
    EmbeddedResourceStore resources = ProgramResourceStore();
    return RunProgram(instance, io, disks, resources, nullptr);
}

// Peak memory of the tool during an update against the idle tool, on the simulated ports:
// `update_peak_memory idle` starts the main form on the simulated enclosure (its first
// refresh included) and stops; `update_peak_memory update` also clicks UPDATE and runs the
// whole update with its NVRAM flag. Compare the two under /usr/bin/time -v or valgrind
// --tool=massif.
#include <cstdio>
#include <cstring>

#include "resources/EmbeddedResources.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "ui/fwupdate_main.h"

int main(int argc, char** argv) {
    const bool update = argc == 2 && std::strcmp(argv[1], "update") == 0;
    if (argc != 2 || (!update && std::strcmp(argv[1], "idle") != 0)) {
        (void)std::fprintf(stderr, "usage: %s idle|update\n", argv[0]);
        return 2;
    }
    SimClock clock;
    SimDeviceIo io(clock);
    SimDiskInterfaces disks(io);
    const auto bridge = io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    EmbeddedResourceStore images = ProgramResourceStore();
    ScriptedUiHost ui(clock);
    const auto form = CreateMainForm({io, disks, images, ui});
    if (!update) {
        return 0;
    }
    form->TntBtn_updClick(form.get());
    const bool ok = form->VisibleScreen() == kScreenUpdateSuccess;
    std::printf("update %s, %zu exchanges\n", ok ? "succeeded" : "failed", io.Exchanges().size());
    return ok ? 0 : 1;
}

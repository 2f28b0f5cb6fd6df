// The simulated enclosure the update benchmarks run on: one bridge with no device latency,
// the command layer, a user-interface port that does nothing, and the embedded test image.
#pragma once

#include <memory>

#include "device/ChipIdentification.h"
#include "resources/EmbeddedResources.h"
#include "sim/NullUiHost.h"
#include "sim/SimDeviceIo.h"
#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

struct BenchEnclosure {
    static constexpr const char* kPath = "usbstor#sim0";

    SimClock clock;
    SimDeviceIo io{clock};
    IDEAccess ide{io};
    std::shared_ptr<SimBridge> bridge = io.AttachBridge(kPath, SimBridge::Enclosure());
    NullUiHost ui;
    EmbeddedResourceStore images = ProgramResourceStore();
    FirmwareDownload download{ide, images, ui};

    // One update plus NVRAM flag, with a fresh record of exchanges.
    bool Update() {
        io.ClearExchanges();
        return download.UpdateFirmware(kPath) != 0 &&
               WriteNvramFlag(ide, ui, kPath, kUpdateNvramAddress, false, kChipTypeTarget) != 0;
    }
};

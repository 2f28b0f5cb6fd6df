// The simulated enclosure the update benchmarks run on: one bridge with no device latency,
// the command layer, a user-interface port that does nothing, and the embedded test image.
#pragma once

#include <memory>

#include "device/ChipIdentification.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimDeviceIo.h"
#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

class NullUiHost : public UiHost {
public:
    void ProcessMessages() override {}
    int ShowMessageA(const char*, const char*, std::uint32_t) override { return 1; }
    int ShowMessageW(const char16_t*, const char16_t*, std::uint32_t) override { return 1; }
    void DebugOutput(const char*) override {}
    bool StartTimer(std::uint32_t, std::uint32_t) override { return true; }
    void StopTimer(std::uint32_t) override {}
    NotificationHandle RegisterUsbNotification() override { return nullptr; }
    void UnregisterUsbNotification(NotificationHandle) override {}
    void CloseMainWindow() override {}
};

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

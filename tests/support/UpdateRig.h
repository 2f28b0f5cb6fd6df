// A simulated enclosure for the update engine's tests: one bridge behind a USB path, the
// command layer, the scripted user-interface port and the program's embedded test image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/ChipIdentification.h"
#include "device/IDEAccess.h"
#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimDeviceIo.h"
#include "support/CaseName.h"
#include "update/BridgeUpdate.h"
#include "update/FirmwareDownload.h"
#include "update/ImageDigest.h"
#include "update/NvramFlag.h"

inline constexpr const char* kBridgePath = "usbstor#sim0";

// A test image of `size` bytes, as the build embeds it.
inline std::vector<std::uint8_t> MakeTestImage(std::uint32_t size = kTestImageSize) {
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        image[i] = TestImageByte(i);
    }
    return image;
}

// The digest that pins `image`, as a build's resource table carries it: 64 hexadecimal digits,
// held by the caller for as long as the table is used.
inline std::string PinFor(std::span<const std::uint8_t> image) {
    Sha256Digest digest{};
    EXPECT_TRUE(ComputeSha256(image, digest));
    return Sha256Hex(digest);
}
// The table entry of a pin made by PinFor.
inline EmbeddedResource PinEntry(const std::string& pin) {
    return {"FW", kImageDigestResourceName, reinterpret_cast<const std::uint8_t*>(pin.data()),
            static_cast<std::uint32_t>(pin.size())};
}

// The NVRAM block the update sets, as the bridge holds it.
inline std::vector<std::uint8_t> NvramBlock(const SimBridge& bridge) {
    const auto begin = bridge.nvram.begin() + kUpdateNvramAddress;
    return {begin, begin + kNvramBlockSize};
}

struct UpdateRig {
    SimClock clock;
    SimDeviceIo io{clock};
    IDEAccess ide{io};
    std::shared_ptr<SimBridge> bridge = io.AttachBridge(kBridgePath, SimBridge::Enclosure());
    ScriptedUiHost ui{clock};
    EmbeddedResourceStore images = ProgramResourceStore();
    FirmwareDownload download{ide, images, ui};
    const std::vector<std::uint8_t> image = MakeTestImage();

    SimDisk& Disk() { return *io.Find(kBridgePath); }
    void PlanFault(Fault fault) { Disk().faults.push_back(fault); }
    int UpdateFirmware() { return download.UpdateFirmware(kBridgePath); }
    // The firmware update and the NVRAM flag, as the update command runs them.
    int UpdateBridge(UpdateFailure& failure, const ResourceStore& store) {
        return ::UpdateBridge(ide, store, ui, kBridgePath, kChipTypeTarget, failure);
    }
    int UpdateBridge(UpdateFailure& failure) { return UpdateBridge(failure, images); }
    int WriteNvramFlag(bool flag = false, std::uint8_t chip = kChipTypeTarget) {
        return ::WriteNvramFlag(ide, ui, kBridgePath, kUpdateNvramAddress, flag, chip);
    }
    // How many recorded exchanges carried `command` (and, for the buffer commands, `mode`).
    int Count(SimCommand command, int mode = -1) const {
        int count = 0;
        for (const ExchangeRecord& exchange : io.Exchanges()) {
            if (exchange.result != ExchangeResult::OpenRefused && exchange.Command() == command &&
                (mode < 0 || (exchange.cdb.size() > 1 && exchange.cdb[1] == mode))) {
                ++count;
            }
        }
        return count;
    }
};

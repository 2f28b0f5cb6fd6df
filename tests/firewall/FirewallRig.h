// The privileged helper's devices without its bus: simulated disks behind a GuardedDevices
// (the firewall, the disk list, the device hold), and a client that reaches them through the
// helper's client port, with the command layer on top. Raw requests go to the GuardedDevices
// as a hostile client would send them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/IDEAccess.h"
#include "firewall/GuardedDevices.h"
#include "firewall/HelperDeviceIo.h"
#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "sim/LoopbackHelperChannel.h"
#include "sim/SimDeviceHolder.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "support/UpdateRig.h"
#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

inline constexpr const char* kEnclosure = "usbstor#/dev/sg2";
inline constexpr const char* kSecondEnclosure = "usbstor#/dev/sg3";
inline constexpr const char* kInternalDisk = "ata#/dev/sg0";
inline constexpr FirewallClient kClient = 1;
inline constexpr FirewallClient kOtherClient = 2;

inline std::vector<std::uint8_t> TestImage() {
    std::vector<std::uint8_t> image(kTestImageSize);
    for (std::uint32_t i = 0; i < kTestImageSize; ++i) {
        image[i] = TestImageByte(i);
    }
    return image;
}

// A firmware image (the test image unless given), pinned by its own digest, and, when
// `loaderSize` is not 0, a test loader beside it.
struct HelperImages {
    explicit HelperImages(std::uint32_t loaderSize = 0, std::uint8_t loaderByte = 0x4C,
                          std::vector<std::uint8_t> image = TestImage())
        : firmware(std::move(image)),
          loader(loaderSize, loaderByte),
          pin(PinFor(firmware)),
          table(Table(firmware, loader, pin)),
          store(table) {}

    static std::vector<EmbeddedResource> Table(const std::vector<std::uint8_t>& firmware,
                                               const std::vector<std::uint8_t>& loader,
                                               const std::string& pin) {
        std::vector<EmbeddedResource> table{
            {"FW", "KVB760_FW", firmware.data(), static_cast<std::uint32_t>(firmware.size())},
            PinEntry(pin)};
        if (!loader.empty()) {
            table.push_back({"FW", "KVB760_ROM0_MFG", loader.data(),
                             static_cast<std::uint32_t>(loader.size())});
        }
        return table;
    }

    std::vector<std::uint8_t> firmware;
    std::vector<std::uint8_t> loader;
    std::string pin;
    std::vector<EmbeddedResource> table;
    EmbeddedResourceStore store;
};

struct FirewallRig {
    explicit FirewallRig(std::uint32_t loaderSize = 0) : images(loaderSize) {
        io.Attach(kInternalDisk, std::make_shared<SimBridge>(SimBridge::PlainDisk()));
    }

    SimClock clock;
    SimDeviceIo io{clock};
    SimDiskInterfaces disks{io};
    std::shared_ptr<SimBridge> bridge = io.AttachBridge(kEnclosure, SimBridge::Enclosure());
    std::shared_ptr<SimBridge> second = io.AttachBridge(kSecondEnclosure, SimBridge::Enclosure());
    HelperImages images;
    SimDeviceHolder holder{io};
    GuardedDevices guarded{io, &holder, disks, images.store, [] { return false; }};

    // The client, through the helper's client port.
    LoopbackHelperChannel channel{guarded, kClient};
    std::vector<std::string> reports;
    HelperDeviceIo clientIo{channel, [this](std::uint32_t ms) { clock.Advance(ms); },
                            [this](const std::string& line) { reports.push_back(line); }};
    IDEAccess ide{clientIo};

    // The NVRAM block the update sets, as the client's command reads it.
    std::vector<std::uint8_t> ReadNvramBlock() {
        std::vector<std::uint8_t> block(kNvramBlockSize);
        ide.GetNvram(kEnclosure, kUpdateNvramAddress, block.data(), kNvramBlockSize);
        return block;
    }
    // What the update reads before it writes: the information block and the NVRAM block.
    void ReadWhatTheUpdateReads() {
        std::uint8_t info[kBridgeInfoLength] = {};
        std::uint32_t transferred = 0;
        ide.ReadBridgeInfo(kEnclosure, info, kBridgeInfoLength, transferred);
        ReadNvramBlock();
    }

    // A request as a client sends it on the wire: the open, then the request. The timeout
    // is the command set's unless given.
    GuardedReply Raw(FirewallClient client, const std::string& path, std::vector<std::uint8_t> cdb,
                     bool dataIn, std::uint32_t length, std::vector<std::uint8_t> data = {},
                     std::optional<std::uint32_t> timeout = std::nullopt) {
        const GuardedOpen open =
            guarded.Open(client, path, dataIn ? ShareMode::ReadWrite : ShareMode::Exclusive);
        if (!open.verdict.Allowed() || !open.opened) {
            GuardedReply refused;
            refused.verdict = open.verdict;
            return refused;
        }
        RawDeviceRequest raw;
        raw.cdb = cdb;
        raw.direction = dataIn ? kScsiIoctlDataIn : kScsiIoctlDataOut;
        raw.transferLength = length;
        raw.timeout = timeout.value_or(
            cdb.empty() || cdb.size() > kMaxCdbLength
                ? 0
                : RequestTimeout(cdb.data(), static_cast<std::uint8_t>(cdb.size()), dataIn));
        raw.dataOut = data;
        return guarded.PassThrough(client, raw);
    }
};

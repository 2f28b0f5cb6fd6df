// A simulated bridge: answers the bridge command set from its configurable state. The same
// model serves the unit tests, the demo and the USB gadget of the real-kernel tests.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/ScsiTarget.h"
#include "sim/SimCommand.h"

inline constexpr std::uint32_t kSimNvramSize = 0x20000;
inline constexpr std::uint32_t kSimXdataSize = 0x10000;
inline constexpr std::uint32_t kNvramFlagAddress = 0x11000;
inline constexpr std::uint32_t kNvramFlagOffset = 243;
inline constexpr std::uint32_t kSimDefaultCapacity = 66560;
inline constexpr std::uint32_t kSimRomCapacity = 0xC400;
inline constexpr std::uint32_t kSimLoaderSize = 65536;

using FirmwareVersion = std::array<std::uint8_t, 4>;
inline constexpr FirmwareVersion kVersionNeedsUpdate = {0x00, 0x02, 0x00, 0x09};
inline constexpr FirmwareVersion kVersionUpToDate = {0x3A, 0x01, 0x00, 0x01};

class SimBridge : public ScsiTarget {
public:
    // The enclosure's bridge: identity "k760", vendor ID 6A4E, running `version`.
    static SimBridge Enclosure(FirmwareVersion version = kVersionNeedsUpdate);
    // A USB disk that is no bridge: answers INQUIRY and REQUEST SENSE only.
    static SimBridge PlainDisk();
    // A bridge of another family of the maker, identified by its INQUIRY model code.
    static SimBridge OtherFamily(const char modelCode[3]);

    ScsiOutcome Execute(const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                        std::uint8_t* data, std::uint32_t length) override;

    // A power cycle: after a complete download of the accepted image with the NVRAM flag set,
    // the bridge runs `versionAfterUpdate`. Staged data and the busy sequence start over.
    void PowerCycle();

    // Sets INQUIRY bytes 8..31 (vendor and product, blank-padded) and 36..39 (identity).
    void SetInquiryText(const std::string& vendor, const std::string& product);
    void SetIdentity(const char identity[4]);
    void SetVersion(FirmwareVersion version);
    FirmwareVersion Version() const;
    std::uint8_t NvramFlag() const { return nvram[kNvramFlagAddress + kNvramFlagOffset]; }
    // True when the staged download holds `image` over the span the tool verifies.
    bool HoldsImage(const std::vector<std::uint8_t>& image) const;

    // Replies. Commands in `unsupported` are answered with CHECK CONDITION.
    std::set<SimCommand> unsupported;
    std::array<std::uint8_t, 40> inquiry{};
    std::array<std::uint8_t, 16> info{};
    std::array<std::uint8_t, 16> infoAlt{};
    std::array<std::uint8_t, 2> bridgeId{};
    std::vector<std::uint8_t> busySequence;  // successive busy bytes; 0 once used up
    std::size_t busyReads = 0;
    std::array<std::uint8_t, 4> flashType{};
    std::array<std::uint8_t, 4> flashId{};
    std::array<std::uint8_t, 40> chipName{};
    std::vector<std::uint8_t> nvram = std::vector<std::uint8_t>(kSimNvramSize);
    std::vector<std::uint8_t> xdata = std::vector<std::uint8_t>(kSimXdataSize);
    std::array<std::uint8_t, 4> buffer1Descriptor{};
    std::vector<std::uint8_t> buffer1Data;

    // The firmware buffer (buffer 0): boundary exponent and capacity as the descriptor reports
    // them, and what WRITE BUFFER stored. In ROM mode (info byte 6 is 0) the descriptor reads
    // 0xFF / 0xC400 until a loader was written and SetNvram sub-code 3 received.
    std::uint8_t boundary = 0x0A;
    std::uint32_t capacity = kSimDefaultCapacity;
    std::uint32_t capacityAfterLoader = kSimDefaultCapacity;
    std::vector<std::uint8_t> staging;
    std::vector<bool> pieceWritten;
    bool loaderWritten = false;
    bool loaderActive = false;
    // Read-back corruption: when set, READ BUFFER returns this byte position flipped, on the
    // next `corruptReadBackTimes` reads of it (every read while that is negative).
    long corruptReadBackAt = -1;
    int corruptReadBackTimes = -1;
    // A faulty NVRAM cell: when set, SetNvram stores the byte at this address inverted.
    long corruptNvramWriteAt = -1;
    // A download counts for the power cycle only if it holds this image (any image if empty).
    std::vector<std::uint8_t> acceptedImage;
    FirmwareVersion versionAfterUpdate = kVersionUpToDate;

private:
    ScsiOutcome Reply(const std::uint8_t* source, std::size_t size, std::uint8_t* data,
                      std::uint32_t length);
    ScsiOutcome CheckCondition(std::uint8_t senseKey, std::uint8_t asc);
    ScsiOutcome ReadBuffer(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t length);
    ScsiOutcome WriteBuffer(const std::uint8_t* cdb, const std::uint8_t* data,
                            std::uint32_t length);
    ScsiOutcome SetNvramCommand(const std::uint8_t* cdb, const std::uint8_t* data,
                                std::uint32_t length);
    bool RomMode() const { return info[6] == 0; }
    void ResetStaging();
    bool DownloadComplete() const;

    std::array<std::uint8_t, 18> sense_{};
};

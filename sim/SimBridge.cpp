/*
 * Answers SCSI commands from in-memory state, so a firmware update can be played through without
 * hardware. Execute classifies the CDB, refuses unsupported commands and wrong data directions,
 * then copies a reply out or passes buffer and NVRAM writes to their own handlers. A refusal
 * leaves sense data behind for a later REQUEST SENSE. An update stages firmware through WRITE
 * BUFFER, sets the flag byte in NVRAM and takes effect in PowerCycle, which changes the version
 * only if every piece was written. In ROM mode a loader must first be written and then activated
 * by SetNvram sub-code 3 before firmware is accepted.
 */
#include "sim/SimBridge.h"

#include <algorithm>
#include <cstring>

#include "device/BigEndian.h"

namespace {

constexpr std::uint8_t kSenseIllegalRequest = 0x05;
constexpr std::uint8_t kAscInvalidOpcode = 0x20;
constexpr std::uint8_t kAscInvalidField = 0x24;
constexpr std::uint32_t kPieceSize = 1024;
// HoldsImage compares bytes 0 to 511 and 1024 to 66559; the gap between them may differ without
// failing the match.
constexpr std::uint32_t kVerifiedEnd = 66560;
constexpr std::uint32_t kUnverifiedBegin = 512;
constexpr std::uint32_t kUnverifiedEnd = 1024;

void PutPadded(std::uint8_t* field, std::size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

}  // namespace

// Info byte 6 is 1 here, which keeps the bridge out of ROM mode, and bytes 12 to 15 are filled by
// SetVersion. infoAlt is copied only after that, so both replies report the same version.
SimBridge SimBridge::Enclosure(FirmwareVersion version) {
    SimBridge bridge;
    bridge.SetInquiryText("Tolvi", "R9 M.2 NVMe");
    bridge.SetIdentity("k760");
    bridge.info = {0xF4, 0xE7, 0x6A, 0x4E, 0x07, 0x60, 0x01, 0x00, '7', '6', '0', '1', 0, 0, 0, 0};
    bridge.SetVersion(version);
    bridge.infoAlt = bridge.info;
    bridge.bridgeId = {0x01, 0x00};
    bridge.flashType = {0x01, 0, 0, 0};
    bridge.flashId = {0xEF, 0x40, 0x13, 0x00};
    std::memcpy(bridge.chipName.data(), "k760A0  ", 8);
    bridge.nvram[kNvramFlagAddress + kNvramFlagOffset] = 0x00;
    // Gives the block around the flag a fixed pattern, so a write that disturbs neighbouring bytes
    // can be noticed: byte 0 holds 3, byte 100 holds 703 mod 256 = 191. The flag itself stays 0.
    for (std::uint32_t i = 0; i < 512; ++i) {
        if (i != kNvramFlagOffset) {
            bridge.nvram[kNvramFlagAddress + i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
    }
    bridge.xdata[0xFDB0 + 1] = 0xB4;
    bridge.ResetStaging();
    return bridge;
}

SimBridge SimBridge::PlainDisk() {
    SimBridge disk;
    disk.SetInquiryText("Generic", "USB Flash Disk");
    disk.inquiry[36] = disk.inquiry[37] = disk.inquiry[38] = disk.inquiry[39] = 0;
    for (int c = 0; c <= static_cast<int>(SimCommand::Unknown); ++c) {
        const auto command = static_cast<SimCommand>(c);
        if (command != SimCommand::Inquiry && command != SimCommand::RequestSense) {
            disk.unsupported.insert(command);
        }
    }
    return disk;
}

// Reads exactly three characters and needs no terminator: "760" would give the identity "k760" and
// info bytes 8 to 10 "760", while byte 11 keeps Enclosure's value. infoAlt is copied again to
// match.
SimBridge SimBridge::OtherFamily(const char modelCode[3]) {
    SimBridge bridge = Enclosure();
    bridge.SetInquiryText("Korvant", "USB Bridge");
    const char identity[4] = {'k', modelCode[0], modelCode[1], modelCode[2]};
    bridge.SetIdentity(identity);
    std::memcpy(&bridge.info[8], modelCode, 3);
    bridge.infoAlt = bridge.info;
    return bridge;
}

void SimBridge::SetInquiryText(const std::string& vendor, const std::string& product) {
    inquiry[0] = 0x00;  // direct-access block device
    inquiry[2] = 0x06;
    inquiry[3] = 0x02;
    inquiry[4] = 35;  // additional length
    PutPadded(&inquiry[8], 8, vendor);
    PutPadded(&inquiry[16], 16, product);
    PutPadded(&inquiry[32], 4, "0100");
}

void SimBridge::SetIdentity(const char identity[4]) {
    std::memcpy(&inquiry[36], identity, 4);
}

void SimBridge::SetVersion(FirmwareVersion version) {
    std::copy(version.begin(), version.end(), info.begin() + 12);
}

FirmwareVersion SimBridge::Version() const {
    FirmwareVersion version{};
    std::copy(info.begin() + 12, info.begin() + 16, version.begin());
    return version;
}

void SimBridge::ResetStaging() {
    staging.assign(capacity, 0);
    // One entry per 1024-byte piece, rounded up: 66560 bytes give 65 pieces, 66561 would give 66.
    pieceWritten.assign((capacity + kPieceSize - 1) / kPieceSize, false);
}

bool SimBridge::DownloadComplete() const {
    // all_of is true for an empty range, so a bridge with no staging must be ruled out first.
    return !pieceWritten.empty() &&
           std::all_of(pieceWritten.begin(), pieceWritten.end(), [](bool w) { return w; });
}

bool SimBridge::HoldsImage(const std::vector<std::uint8_t>& image) const {
    // An image shorter than the span is compared up to its own end, so an empty image matches
    // anything.
    const std::size_t end = std::min<std::size_t>(kVerifiedEnd, image.size());
    if (staging.size() < end) {
        return false;
    }
    for (std::size_t i = 0; i < end; ++i) {
        if ((i < kUnverifiedBegin || i >= kUnverifiedEnd) && staging[i] != image[i]) {
            return false;
        }
    }
    return true;
}

// Judges the download before ResetStaging wipes it. NVRAM survives, so the flag stays set, but
// without newly staged pieces a second power cycle leaves the version alone.
void SimBridge::PowerCycle() {
    const std::uint8_t flag = NvramFlag();
    const bool flagged = flag == 0x40 || flag == 0x41;
    const bool imageOk = acceptedImage.empty() || HoldsImage(acceptedImage);
    if (DownloadComplete() && flagged && imageOk) {
        SetVersion(versionAfterUpdate);
        infoAlt = info;
    }
    busyReads = 0;
    loaderWritten = false;
    loaderActive = false;
    ResetStaging();
}

ScsiOutcome SimBridge::Reply(const std::uint8_t* source, std::size_t size, std::uint8_t* data,
                             std::uint32_t length) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(size, length));
    if (count != 0) {
        std::memcpy(data, source, count);
    }
    return {kScsiStatusGood, count};
}

// Builds fixed-format sense data: key in byte 2, additional length 10 (bytes 8 to 17) in byte 7,
// additional sense code in byte 12. It stays until REQUEST SENSE reads it or another refusal
// replaces it; other successful commands leave it alone.
ScsiOutcome SimBridge::CheckCondition(std::uint8_t senseKey, std::uint8_t asc) {
    sense_ = {};
    sense_[0] = 0x70;
    sense_[2] = senseKey;
    sense_[7] = 10;
    sense_[12] = asc;
    return {kScsiStatusCheckCondition, 0};
}

ScsiOutcome SimBridge::Execute(const std::uint8_t* cdb, std::size_t cdbLength,
                               DataDirection direction, std::uint8_t* data, std::uint32_t length) {
    const SimCommand command = ClassifyCdb(cdb, cdbLength);
    if (command == SimCommand::Unknown || unsupported.count(command) != 0) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    const bool in = direction == DataDirection::In;
    const bool writes = command == SimCommand::WriteBuffer || command == SimCommand::SetNvram;
    // Equal means a mismatch: data-in for a writing command, or data-out for a reading one.
    if (in == writes) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
    }
    switch (command) {
        case SimCommand::Inquiry:
            return Reply(inquiry.data(), inquiry.size(), data, length);
        case SimCommand::RequestSense: {
            // Copied and cleared before replying, so a refusal is reported once, even when the
            // host reads only part of it.
            const auto sense = sense_;
            sense_ = {};
            return Reply(sense.data(), sense.size(), data, length);
        }
        case SimCommand::BridgeInfo:
            return Reply(info.data(), info.size(), data, length);
        case SimCommand::BridgeInfoAlt:
            return Reply(infoAlt.data(), infoAlt.size(), data, length);
        case SimCommand::BridgeId:
            return Reply(bridgeId.data(), bridgeId.size(), data, length);
        case SimCommand::BusyStatus: {
            // With {1, 1} configured, the reads return 1, 1, then 0 until PowerCycle rewinds the
            // count.
            const std::uint8_t busy = busyReads < busySequence.size() ? busySequence[busyReads] : 0;
            ++busyReads;
            return Reply(&busy, 1, data, length);
        }
        case SimCommand::FlashType:
            return Reply(flashType.data(), flashType.size(), data, length);
        case SimCommand::FlashId:
            return Reply(flashId.data(), flashId.size(), data, length);
        case SimCommand::ChipName:
            return Reply(chipName.data(), chipName.size(), data, length);
        case SimCommand::VendorB5: {
            const std::vector<std::uint8_t> reply(512, 0);
            return Reply(reply.data(), reply.size(), data, length);
        }
        case SimCommand::GetNvram: {
            const std::uint32_t address = ReadBigEndian(&cdb[8], 3);
            const std::uint32_t size = ReadBigEndian(&cdb[2], 3);
            // Subtracting from the size avoids computing address + size: at 0x1FFFF one byte
            // remains, so a size of 2 is refused.
            if (address > nvram.size() || size > nvram.size() - address) {
                return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
            }
            return Reply(&nvram[address], size, data, length);
        }
        case SimCommand::ReadXdata: {
            const std::uint32_t address = ReadBigEndian(&cdb[6], 2);
            const std::uint32_t size = ReadBigEndian(&cdb[3], 2);
            if (size > xdata.size() - address) {
                return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
            }
            return Reply(&xdata[address], size, data, length);
        }
        case SimCommand::SetNvram:
            return SetNvramCommand(cdb, data, length);
        case SimCommand::ReadBuffer:
            return ReadBuffer(cdb, data, length);
        case SimCommand::WriteBuffer:
            return WriteBuffer(cdb, data, length);
        case SimCommand::Unknown:
            break;
    }
    return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
}

ScsiOutcome SimBridge::SetNvramCommand(const std::uint8_t* cdb, const std::uint8_t* data,
                                       std::uint32_t length) {
    const std::uint8_t subCode = cdb[1];
    const std::uint32_t address = ReadBigEndian(&cdb[8], 3);
    const std::uint32_t size = ReadBigEndian(&cdb[2], 3);
    if (subCode == 0x03) {
        // Without a loader the activation succeeds but changes nothing. With one, the capacity is
        // replaced and any staged data dropped, because the piece table must match the new size.
        if (loaderWritten) {
            loaderActive = true;
            capacity = capacityAfterLoader;
            ResetStaging();
        }
        return {kScsiStatusGood, 0};
    }
    if (subCode != 0x01 || address > nvram.size() || size > nvram.size() - address ||
        size > length) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
    }
    std::memcpy(&nvram[address], data, size);
    // Flips the stored byte after the copy, so reading it back shows the fault; the default -1
    // lies below every address.
    if (corruptNvramWriteAt >= static_cast<long>(address) &&
        corruptNvramWriteAt < static_cast<long>(address + size)) {
        nvram[corruptNvramWriteAt] ^= 0xFF;
    }
    return {kScsiStatusGood, size};
}

ScsiOutcome SimBridge::ReadBuffer(const std::uint8_t* cdb, std::uint8_t* data,
                                  std::uint32_t length) {
    const std::uint8_t mode = cdb[1];
    const std::uint8_t bufferId = cdb[2];
    const std::uint32_t offset = ReadBigEndian(&cdb[3], 3);
    if (mode == 0x03 && bufferId == 0) {
        const bool romDescriptor = RomMode() && !loaderActive;
        const std::uint32_t reported = romDescriptor ? kSimRomCapacity : capacity;
        // Exponent byte, then 24-bit big-endian capacity: 66560 is 0x010400, giving 0A 01 04 00 by
        // default; ROM mode without an active loader gives FF 00 C4 00.
        const std::array<std::uint8_t, 4> descriptor = {
            romDescriptor ? std::uint8_t{0xFF} : boundary,
            static_cast<std::uint8_t>(reported >> 16), static_cast<std::uint8_t>(reported >> 8),
            static_cast<std::uint8_t>(reported)};
        return Reply(descriptor.data(), descriptor.size(), data, length);
    }
    if (mode == 0x03 && bufferId == 1) {
        return Reply(buffer1Descriptor.data(), buffer1Descriptor.size(), data, length);
    }
    if (mode == 0x01 && bufferId == 1) {
        return Reply(buffer1Data.data(), buffer1Data.size(), data, length);
    }
    if (mode == 0x01 && bufferId == 0) {
        if (offset > staging.size() || length > staging.size() - offset) {
            return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
        }
        ScsiOutcome outcome = Reply(&staging[offset], length, data, length);
        // Only the returned copy is altered, so staging stays intact and a later read can succeed.
        // Reading 1024 bytes at offset 1024 with position 1500 flips data[476]. A positive count
        // drops with each hit; a negative one never runs out.
        if (corruptReadBackAt >= static_cast<long>(offset) &&
            corruptReadBackAt < static_cast<long>(offset + length) && corruptReadBackTimes != 0) {
            data[corruptReadBackAt - offset] ^= 0xFF;
            if (corruptReadBackTimes > 0) {
                --corruptReadBackTimes;
            }
        }
        return outcome;
    }
    return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
}

ScsiOutcome SimBridge::WriteBuffer(const std::uint8_t* cdb, const std::uint8_t* data,
                                   std::uint32_t length) {
    const std::uint8_t mode = cdb[1];
    const std::uint8_t bufferId = cdb[2];
    const std::uint32_t offset = ReadBigEndian(&cdb[3], 3);
    if (bufferId != 0) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
    }
    if (mode == 0x06) {
        if (!RomMode() || length != kSimLoaderSize) {
            return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
        }
        loaderWritten = true;
        return {kScsiStatusGood, length};
    }
    const bool acceptsFirmware = !RomMode() || loaderActive;
    if (mode != 0x0E || !acceptsFirmware || offset % kPieceSize != 0 || offset > staging.size() ||
        length > staging.size() - offset) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
    }
    if (length != 0) {
        std::memcpy(&staging[offset], data, length);
    }
    // A piece counts as written once any of it is touched: offset 2048 with 1536 bytes marks
    // pieces 2 and 3. A zero-length write marks none.
    for (std::uint32_t piece = offset / kPieceSize;
         piece < pieceWritten.size() && piece * kPieceSize < offset + length; ++piece) {
        pieceWritten[piece] = true;
    }
    return {kScsiStatusGood, length};
}

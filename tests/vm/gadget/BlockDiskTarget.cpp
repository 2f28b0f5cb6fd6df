/*
 * Routes each SCSI command either to a small in-memory disk or to the bridge model. Execute first
 * settles who owns a REQUEST SENSE, then routes by opcode; ExecuteDisk decodes the CDB and
 * finishes through Transfer, Reply or Fail, or with a plain good status. Fail stores the sense
 * data and sets senseIsOurs_, which steers the next REQUEST SENSE here. A later command clears
 * that flag, so sense data must be fetched directly after the failure.
 */
#include "tests/vm/gadget/BlockDiskTarget.h"

#include <algorithm>
#include <cstring>

#include "device/BigEndian.h"

namespace {

// Opcodes of the block-device commands the disk answers itself.
constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kRead6 = 0x08;
constexpr std::uint8_t kWrite6 = 0x0A;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kModeSense6 = 0x1A;
constexpr std::uint8_t kStartStopUnit = 0x1B;
constexpr std::uint8_t kPreventAllowRemoval = 0x1E;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kVerify10 = 0x2F;
constexpr std::uint8_t kSynchronizeCache10 = 0x35;
constexpr std::uint8_t kModeSense10 = 0x5A;
constexpr std::uint8_t kRead16 = 0x88;
constexpr std::uint8_t kWrite16 = 0x8A;
constexpr std::uint8_t kServiceActionIn16 = 0x9E;
constexpr std::uint8_t kReadCapacity16Action = 0x10;

constexpr std::uint8_t kInquiryEvpdBit = 0x01;

constexpr std::uint8_t kSenseIllegalRequest = 0x05;
constexpr std::uint8_t kAscLbaOutOfRange = 0x21;
constexpr std::uint8_t kAscInvalidField = 0x24;

// The CDB length each opcode group has (SAM): shorter CDBs cannot be decoded.
std::size_t GroupCdbLength(std::uint8_t opcode) {
    // The top three bits of the opcode are its group: 0x28 >> 5 is 1, so 10 bytes; 0x88 >> 5 is 4,
    // so 16 bytes.
    switch (opcode >> 5) {
        case 0:
            return 6;
        case 1:
        case 2:
            return 10;
        case 4:
            return 16;
        case 5:
            return 12;
        default:
            return 0;
    }
}

}  // namespace

bool BlockDiskTarget::IsDiskCommand(const std::uint8_t* cdb, std::size_t cdbLength) {
    if (cdbLength == 0) {
        return false;
    }
    switch (cdb[0]) {
        case kTestUnitReady:
        case kRead6:
        case kWrite6:
        case kModeSense6:
        case kStartStopUnit:
        case kPreventAllowRemoval:
        case kReadCapacity10:
        case kRead10:
        case kWrite10:
        case kVerify10:
        case kSynchronizeCache10:
        case kModeSense10:
        case kRead16:
        case kWrite16:
        case kServiceActionIn16:
            return true;
        // Vital product data pages: the bridge model knows only the standard INQUIRY data.
        case kInquiry:
            // A one-byte INQUIRY has no EVPD bit to test and goes to the bridge as well.
            return cdbLength >= 2 && (cdb[1] & kInquiryEvpdBit) != 0;
        default:
            return false;
    }
}

ScsiOutcome BlockDiskTarget::Execute(const std::uint8_t* cdb, std::size_t cdbLength,
                                     DataDirection direction, std::uint8_t* data,
                                     std::uint32_t length) {
    // This test must precede IsDiskCommand, which does not list REQUEST SENSE and would send it to
    // the bridge.
    if (cdbLength != 0 && cdb[0] == kRequestSense && senseIsOurs_) {
        senseIsOurs_ = false;
        // The copy is taken before the reset, so a failure is reported once; a second REQUEST
        // SENSE goes to the bridge.
        const auto sense = sense_;
        sense_ = {};
        return Reply(sense.data(), sense.size(), data, length);
    }
    if (!IsDiskCommand(cdb, cdbLength)) {
        const ScsiOutcome outcome = bridge_.Execute(cdb, cdbLength, direction, data, length);
        // Once the bridge has run a command, its sense data is the current one and unread sense of
        // the disk is dropped.
        senseIsOurs_ = false;
        return outcome;
    }
    return ExecuteDisk(cdb, cdbLength, direction, data, length);
}

ScsiOutcome BlockDiskTarget::ExecuteDisk(const std::uint8_t* cdb, std::size_t cdbLength,
                                         DataDirection direction, std::uint8_t* data,
                                         std::uint32_t length) {
    // Checked before any field is decoded, since the cases below index as far as their group's
    // length. A READ(10) in 6 bytes fails here.
    if (cdbLength < GroupCdbLength(cdb[0])) {
        return Fail(kSenseIllegalRequest, kAscInvalidField);
    }
    senseIsOurs_ = false;
    // READ CAPACITY reports the address of the last block, not the number of blocks: 2047 for 2048
    // blocks.
    const std::uint32_t lastLba = kDiskBlocks - 1;
    switch (cdb[0]) {
        case kRead6:
        case kWrite6: {
            // In the 6-byte commands a count of 0 means 256 blocks; in the longer forms it means
            // none.
            const std::uint32_t count = cdb[4] == 0 ? 256U : cdb[4];
            // The LBA has 21 bits; the mask drops the top three bits of cdb[1].
            return Transfer(ReadBigEndian<std::uint64_t>(&cdb[1], 3) & 0x1FFFFF, count,
                            cdb[0] == kWrite6, direction, data, length);
        }
        case kRead10:
        case kWrite10:
            return Transfer(ReadBigEndian<std::uint64_t>(&cdb[2], 4), ReadBigEndian(&cdb[7], 2),
                            cdb[0] == kWrite10, direction, data, length);
        case kRead16:
        case kWrite16:
            return Transfer(ReadBigEndian<std::uint64_t>(&cdb[2], 8), ReadBigEndian(&cdb[10], 4),
                            cdb[0] == kWrite16, direction, data, length);
        case kReadCapacity10: {
            std::array<std::uint8_t, 8> reply{};
            WriteBigEndian(&reply[0], lastLba, 4);
            WriteBigEndian(&reply[4], kDiskBlockSize, 4);
            return Reply(reply.data(), reply.size(), data, length);
        }
        case kServiceActionIn16: {
            // The low five bits of byte 1 select the service action.
            if ((cdb[1] & 0x1F) != kReadCapacity16Action) {
                return Fail(kSenseIllegalRequest, kAscInvalidField);
            }
            std::array<std::uint8_t, 32> reply{};
            WriteBigEndian(&reply[0], lastLba, 8);
            WriteBigEndian(&reply[8], kDiskBlockSize, 4);
            return Reply(reply.data(), reply.size(), data, length);
        }
        case kModeSense6: {
            // Header only: no pages, not write protected, no block descriptor.
            const std::array<std::uint8_t, 4> reply = {3, 0, 0, 0};
            return Reply(reply.data(), reply.size(), data, length);
        }
        case kModeSense10: {
            // The length field does not count its own two bytes: 8 - 2 = 6. In the 6-byte form
            // above it is one byte, hence 4 - 1 = 3.
            const std::array<std::uint8_t, 8> reply = {0, 6, 0, 0, 0, 0, 0, 0};
            return Reply(reply.data(), reply.size(), data, length);
        }
        // Only requests for vital product data arrive here, and all are refused.
        case kInquiry:
            return Fail(kSenseIllegalRequest, kAscInvalidField);
        default:
            return {kScsiStatusGood, 0};  // no data: unit ready, cache synced, ...
    }
}

ScsiOutcome BlockDiskTarget::Transfer(std::uint64_t lba, std::uint32_t blocks, bool write,
                                      DataDirection direction, std::uint8_t* data,
                                      std::uint32_t length) {
    // Testing `lba` first keeps the subtraction from wrapping, and no sum is formed that a 64-bit
    // LBA could overflow. LBA 2047 passes with 1 block and fails with 2.
    if (lba > kDiskBlocks || blocks > kDiskBlocks - lba) {
        return Fail(kSenseIllegalRequest, kAscLbaOutOfRange);
    }
    const std::uint64_t bytes = std::uint64_t{blocks} * kDiskBlockSize;
    const bool rightDirection = write == (direction == DataDirection::Out);
    // The data phase must hold the whole transfer. With zero blocks nothing moves, so the
    // direction does not matter.
    if (bytes > length || (bytes != 0 && !rightDirection)) {
        return Fail(kSenseIllegalRequest, kAscInvalidField);
    }
    std::uint8_t* block = blocks_.data() + lba * kDiskBlockSize;
    // Counted after the checks, so a refused write does not show up in BlockWrites().
    if (write) {
        ++blockWrites_;
    }
    if (bytes != 0) {
        write ? std::memcpy(block, data, bytes) : std::memcpy(data, block, bytes);
    }
    return {kScsiStatusGood, static_cast<std::uint32_t>(bytes)};
}

ScsiOutcome BlockDiskTarget::Fail(std::uint8_t senseKey, std::uint8_t asc) {
    sense_ = {};
    sense_[0] = 0x70;  // current error, fixed format
    sense_[2] = senseKey;
    // Additional length: 10 bytes follow byte 7, which makes up the 18 of `sense_`.
    sense_[7] = 10;
    sense_[12] = asc;
    senseIsOurs_ = true;
    return {kScsiStatusCheckCondition, 0};
}

ScsiOutcome BlockDiskTarget::Reply(const std::uint8_t* source, std::size_t size, std::uint8_t* data,
                                   std::uint32_t length) {
    // A reply is cut to the host's data length: 32 bytes of capacity data for a length of 12 copy
    // 12 and report 12.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(size, length));
    if (count != 0) {
        std::memcpy(data, source, count);
    }
    return {kScsiStatusGood, count};
}

// The SCSI target behind the gadget: a tiny in-memory disk answers the block-device commands
// that usb-storage and sd send on attach (TEST UNIT READY, READ CAPACITY, MODE SENSE, READ
// and WRITE, ...); every other command goes to the bridge model unchanged. A failed command
// leaves sense data with whichever of the two answered it, and the next REQUEST SENSE is
// answered by that one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/ScsiTarget.h"

inline constexpr std::uint32_t kDiskBlockSize = 512;
inline constexpr std::uint32_t kDiskBlocks = 2048;  // 1 MiB

class BlockDiskTarget : public ScsiTarget {
public:
    explicit BlockDiskTarget(ScsiTarget& bridge) : bridge_(bridge) {}

    ScsiOutcome Execute(const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                        std::uint8_t* data, std::uint32_t length) override;

    // Commands that wrote to the disk's blocks (WRITE(6/10/16)).
    std::uint32_t BlockWrites() const { return blockWrites_; }

private:
    // True when the disk itself handles the CDB's opcode.
    static bool IsDiskCommand(const std::uint8_t* cdb, std::size_t cdbLength);
    ScsiOutcome ExecuteDisk(const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                            std::uint8_t* data, std::uint32_t length);
    ScsiOutcome Transfer(std::uint64_t lba, std::uint32_t blocks, bool write,
                         DataDirection direction, std::uint8_t* data, std::uint32_t length);
    ScsiOutcome Fail(std::uint8_t senseKey, std::uint8_t asc);
    ScsiOutcome Reply(const std::uint8_t* source, std::size_t size, std::uint8_t* data,
                      std::uint32_t length);

    ScsiTarget& bridge_;
    std::vector<std::uint8_t> blocks_ =
        std::vector<std::uint8_t>(std::size_t{kDiskBlocks} * kDiskBlockSize);
    std::array<std::uint8_t, 18> sense_{};
    bool senseIsOurs_ = false;  // the last failure was the disk's, not the bridge's
    std::uint32_t blockWrites_ = 0;
};

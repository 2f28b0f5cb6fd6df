// A SCSI device model: what answers the CDBs behind a simulated disk (the unit tests' device
// I/O port) or behind a USB gadget (the real-kernel tests).
#pragma once

#include <cstddef>
#include <cstdint>

enum class DataDirection : std::uint8_t { In, Out };

inline constexpr std::uint8_t kScsiStatusGood = 0x00;
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;

struct ScsiOutcome {
    std::uint8_t status = kScsiStatusGood;
    std::uint32_t transferred = 0;  // bytes moved through the data buffer
};

class ScsiTarget {
public:
    virtual ~ScsiTarget() = default;

    // Carries out one CDB. `data` holds `length` bytes: the host's bytes for data-out, room for
    // the reply for data-in. A target never moves more than `length` bytes.
    virtual ScsiOutcome Execute(const std::uint8_t* cdb, std::size_t cdbLength,
                                DataDirection direction, std::uint8_t* data,
                                std::uint32_t length) = 0;
};

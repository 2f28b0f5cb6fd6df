// Why an update failed, as the program tells a person: the step that failed, with the piece
// or byte where there is one.
#pragma once

#include <cstdint>
#include <string>

enum class FailureKind : std::uint8_t {
    None,
    NoImage,               // this build carries no firmware image
    ImageSize,             // the image is too short or too long
    BridgeInfoUnreadable,  // the bridge information block could not be read
    DescriptorRefused,     // the buffer descriptor was refused or out of range
    CapacityUnverifiable,  // the bridge's buffer cannot be read back whole
    WriteRefused,          // a piece was refused; `piece` names it
    ReadBackRefused,       // a piece could not be read back; `piece` names it
    ReadBackDiffers,       // the read-back differs; `byte` names the first difference
    NvramFailed,           // the NVRAM block could not be read, written or verified
    DeviceGone,            // the device was removed or is held by another program
};

inline constexpr std::uint32_t kUnknownPosition = 0xFFFFFFFF;

struct UpdateFailure {
    FailureKind kind = FailureKind::None;
    std::uint32_t piece = kUnknownPosition;  // from 1
    std::uint32_t pieces = 0;                // of a download or read-back, when known
    std::uint32_t byte = kUnknownPosition;   // offset in the image
};

// One sentence without a final full stop, e.g. "the bridge refused piece 13 of 65 of the
// firmware".
std::string DescribeFailure(const UpdateFailure& failure);

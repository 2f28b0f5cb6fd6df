// Why an update failed: one reason of a fixed list, with the piece, byte or size it concerns.
// The engine's operations keep their 1/0 results and leave the reason beside them for the
// caller to ask; the window writes it as one debug line and a command-line program prints the
// same words.
#pragma once

#include <cstdint>
#include <string>

enum class UpdateFailureReason : std::uint8_t {
    None,
    NoImage,               // the build carries no image
    ImageSize,             // the image is too short or too long; `detail` is its size
    ImageFile,             // the image file the build looks for cannot be used; `note` says
                           // which file and what is wrong with it
    NoDigest,              // the build pins no digest for the image, so none is written
    ImageDigest,           // the image's SHA-256 is not the digest the build pins
    BridgeInfoUnreadable,  // the bridge information block could not be read
    DescriptorRefused,     // the buffer descriptor was refused, or its values are out of range
    CapacityUnverifiable,  // a capacity the read-back cannot verify; `detail` is the capacity
    WriteRefused,          // `detail` is the refused piece, counted from 1
    ReadBackRefused,       // `detail` is the refused piece, counted from 1
    ReadBackShort,         // `detail` is the piece answered with fewer bytes, `received` them
    ReadBackDiffers,       // `detail` is the first differing byte's position in the image
    NvramFailed,           // an NVRAM read or write failed, or the block read again differed
    DeviceGone,            // the device would not open: removed, or held by another program;
                           // `during` and `detail` name the piece it stopped, if any
    CannotOpen,            // the device would not open before any write was sent to it
                           // (removed, held by another program, no access): nothing written
    OutOfMemory,           // a buffer of the update could not be allocated
    NotAllowed,            // the device's holder refused the update before anything was sent
                           // (the privileged helper's session); `refusal` says why
};

struct UpdateFailure {
    UpdateFailureReason reason = UpdateFailureReason::None;
    std::uint32_t detail = 0;
    // NoImage, ImageSize and WriteRefused concern the boot-ROM loader, not the firmware.
    bool romLoader = false;
    // DeviceGone: the transfer it stopped, WriteRefused or ReadBackRefused, with `detail` the
    // piece; None when it went away outside the transfer of a piece.
    UpdateFailureReason during = UpdateFailureReason::None;
    // ReadBackShort: the bytes the piece delivered.
    std::uint32_t received = 0;
    // ImageFile: the file and what is wrong with it, in words.
    std::string note{};
    // NotAllowed: why, in the holder's words.
    std::string refusal = {};

    bool operator==(const UpdateFailure&) const = default;
};

// True for the reasons whose detail is a piece of the firmware transfer.
constexpr bool StopsAtPiece(UpdateFailureReason reason) {
    return reason == UpdateFailureReason::WriteRefused ||
           reason == UpdateFailureReason::ReadBackRefused;
}

// The reason in words for a person, one line without a line break, e.g. "write refused at
// piece 30" or "no image in this build".
std::string DescribeUpdateFailure(const UpdateFailure& failure);

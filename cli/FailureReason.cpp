/*
 * Turns a failure record into one sentence for a person. The kind picks the sentence, and
 * positions are added only where the record knows them, so a partly filled record still gives a
 * whole sentence.
 */
#include "cli/FailureReason.h"

namespace {

// Three forms, by what is known: "a piece", "piece 13" while the total is 0, and "piece 13 of 65".
std::string PieceText(const UpdateFailure& failure) {
    if (failure.piece == kUnknownPosition) {
        return "a piece";
    }
    std::string text = "piece " + std::to_string(failure.piece);
    if (failure.pieces != 0) {
        text += " of " + std::to_string(failure.pieces);
    }
    return text;
}

}  // namespace

std::string DescribeFailure(const UpdateFailure& failure) {
    switch (failure.kind) {
        case FailureKind::None:
            return "no failure";
        case FailureKind::NoImage:
            return "this build carries no firmware image (build it with FWTOOL_FIRMWARE_IMAGE set "
                   "to the maker's image)";
        case FailureKind::ImageSize:
            return "the firmware image this build carries is too short or too long";
        case FailureKind::BridgeInfoUnreadable:
            return "the bridge's information block could not be read";
        case FailureKind::DescriptorRefused:
            return "the bridge refused to describe its firmware buffer, or described one the "
                   "image does not fit";
        case FailureKind::CapacityUnverifiable:
            return "the bridge's firmware buffer cannot be read back whole, so a write could "
                   "not be verified";
        case FailureKind::WriteRefused:
            return "the bridge refused " + PieceText(failure) + " of the firmware";
        case FailureKind::ReadBackRefused:
            return "the bridge did not return " + PieceText(failure) + " of the read-back";
        case FailureKind::ReadBackDiffers:
            // The sentinel, not 0, marks an unknown offset, because 0 is a real one: a difference
            // in the first byte reads "at byte 0".
            return failure.byte == kUnknownPosition
                       ? std::string("what the bridge read back differs from the image")
                       : "what the bridge read back differs from the image at byte " +
                             std::to_string(failure.byte);
        case FailureKind::NvramFailed:
            return "the bridge's NVRAM flag could not be read, written or verified";
        case FailureKind::DeviceGone:
            return "the device was removed, or another program is using it";
    }
    // Reached only by a value outside the enumerators, since each of them returns above. With no
    // default case, a compiler that warns about unhandled enumerators can point out a new one.
    return "unknown failure";
}

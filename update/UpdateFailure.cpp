/*
 * Turns an UpdateFailure into one line of text. The reason selects the sentence, and the other
 * fields are used only where that reason gives them a meaning: detail may be a piece, a byte
 * position or a size. The romLoader flag changes the wording for some reasons and leaves the
 * others as they are.
 */
#include "update/UpdateFailure.h"

#include "update/FirmwareDownload.h"

namespace {

std::string Bytes(std::uint32_t size) {
    // Starts with a space so that it can be appended directly to a phrase: 512 gives " (512
    // bytes)".
    return " (" + std::to_string(size) + " bytes)";
}

}  // namespace

std::string DescribeUpdateFailure(const UpdateFailure& failure) {
    const bool loader = failure.romLoader;
    const std::string detail = std::to_string(failure.detail);
    switch (failure.reason) {
        case UpdateFailureReason::None:
            return "no failure";
        case UpdateFailureReason::NoImage:
            return loader ? "no image in this build (the boot-ROM loader)"
                          : "no image in this build";
        case UpdateFailureReason::ImageSize:
            // The parentheses are needed because + binds tighter than the conditional operator;
            // without them the size would be added to the second phrase only.
            return (loader ? "boot-ROM loader image too short or too long"
                           : "image too short or too long") +
                   Bytes(failure.detail);
        case UpdateFailureReason::ImageFile:
            // The note is the whole description, so whoever sets this reason must also fill the
            // note, or the line is empty.
            return failure.note;
        case UpdateFailureReason::NoDigest:
            return "no expected digest for the image in this build";
        case UpdateFailureReason::ImageDigest:
            return "the image does not match the expected digest";
        case UpdateFailureReason::BridgeInfoUnreadable:
            return "bridge information unreadable";
        case UpdateFailureReason::DescriptorRefused:
            return "descriptor refused or out of range";
        case UpdateFailureReason::CapacityUnverifiable:
            return "capacity that cannot be verified" + Bytes(failure.detail);
        case UpdateFailureReason::WriteRefused:
            // The loader is written as one piece, so a piece number would tell nothing.
            return loader ? "write refused at the boot-ROM loader"
                          : "write refused at piece " + detail;
        case UpdateFailureReason::ReadBackRefused:
            return "read-back refused at piece " + detail;
        case UpdateFailureReason::ReadBackShort:
            return "short read-back at piece " + detail + " (got " +
                   std::to_string(failure.received) + " of " + std::to_string(kPieceSize) +
                   " bytes)";
        case UpdateFailureReason::ReadBackDiffers:
            return "read-back differs at byte " + detail;
        case UpdateFailureReason::NvramFailed:
            return "NVRAM read or write failed";
        case UpdateFailureReason::DeviceGone:
            // A piece is named only if the device went away during a firmware transfer. With
            // during WriteRefused and detail 30 the text is "device removed or busy (write stopped
            // at piece 30)"; with during None, detail is ignored.
            if (StopsAtPiece(failure.during) && !loader) {
                return std::string("device removed or busy (") +
                       (failure.during == UpdateFailureReason::WriteRefused ? "write"
                                                                            : "read-back") +
                       " stopped at piece " + detail + ")";
            }
            return "device removed or busy";
        case UpdateFailureReason::CannotOpen:
            return "device could not be opened; nothing was written";
        case UpdateFailureReason::OutOfMemory:
            return "not enough memory";
        case UpdateFailureReason::NotAllowed:
            return "not allowed: " + failure.refusal + "; nothing was written";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new reason lacks its case.
    return "unknown failure";
}

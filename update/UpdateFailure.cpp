#include "update/UpdateFailure.h"

#include <cstdio>

namespace {

constexpr std::size_t kWordsSize = 96;

std::string Format(const char* format, std::uint32_t value) {
    char words[kWordsSize];
    std::snprintf(words, sizeof words, format, static_cast<unsigned>(value));
    return words;
}

}  // namespace

std::string DescribeUpdateFailure(const UpdateFailure& failure) {
    const bool loader = failure.romLoader;
    switch (failure.reason) {
        case UpdateFailureReason::None:
            return "no failure";
        case UpdateFailureReason::NoImage:
            return loader ? "no image in this build (the boot-ROM loader)"
                          : "no image in this build";
        case UpdateFailureReason::ImageSize:
            return Format(loader ? "boot-ROM loader image too short or too long (%u bytes)"
                                 : "image too short or too long (%u bytes)",
                          failure.detail);
        case UpdateFailureReason::BridgeInfoUnreadable:
            return "bridge information unreadable";
        case UpdateFailureReason::DescriptorRefused:
            return "descriptor refused or out of range";
        case UpdateFailureReason::CapacityUnverifiable:
            return Format("capacity that cannot be verified (%u bytes)", failure.detail);
        case UpdateFailureReason::WriteRefused:
            return loader ? "write refused at the boot-ROM loader"
                          : Format("write refused at piece %u", failure.detail);
        case UpdateFailureReason::ReadBackRefused:
            return Format("read-back refused at piece %u", failure.detail);
        case UpdateFailureReason::ReadBackDiffers:
            return Format("read-back differs at byte %u", failure.detail);
        case UpdateFailureReason::NvramFailed:
            return "NVRAM read or write failed";
        case UpdateFailureReason::DeviceGone:
            return "device removed or busy";
        case UpdateFailureReason::OutOfMemory:
            return "not enough memory";
    }
    return "unknown failure";
}

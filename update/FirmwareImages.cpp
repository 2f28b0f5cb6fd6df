/*
 * Copies images out of a ResourceStore and decides whether the firmware image may be written. The
 * two public load functions differ only in the resource name they pass to one shared copy routine.
 * CheckFirmwareImage tests presence, then size, then digest, and returns the first failure, which
 * UnusableImageNotice can turn into start-up text. Nothing is cached here: each step asks the
 * store again.
 */
#include "update/FirmwareImages.h"

#include <cstring>
#include <limits>

#include "update/FirmwareDownload.h"
#include "update/ImageDigest.h"

namespace {

std::int32_t LoadImage(const ResourceStore& store, const char* name, void* buffer,
                       std::uint32_t offset, std::uint32_t length) {
    const ResourceData resource = store.Find(kImageResourceType, name);
    // A resource whose data cannot be reached, or whose size the result cannot carry, is
    // reported like a missing one: never a size for bytes that were not copied.
    if (!resource.found || resource.bytes == nullptr ||
        resource.size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    const std::uint32_t size = resource.size;
    // Must come before the subtraction below: with unsigned values, an offset past the end would
    // wrap to a huge count. An offset equal to the size passes and leaves nothing to copy.
    if (offset > size) {
        return static_cast<std::int32_t>(size);
    }
    const std::uint32_t rest = size - offset;
    // Compares with the rest instead of adding offset and length, a sum that could overflow 32
    // bits. With size 1000 and offset 900 the rest is 100: length 50 copies 50 bytes, while length
    // 0 or 200 copies 100.
    const std::uint32_t count = length != 0 && length <= rest ? length : rest;
    if (count != 0) {
        std::memcpy(buffer, resource.bytes + offset, count);
    }
    return static_cast<std::int32_t>(size);
}

}  // namespace

std::int32_t LoadFirmwareImage(const ResourceStore& store, void* buffer, std::uint32_t offset,
                               std::uint32_t length) {
    return LoadImage(store, kFirmwareResourceName, buffer, offset, length);
}

std::int32_t LoadRomLoaderImage(const ResourceStore& store, void* buffer, std::uint32_t offset,
                                std::uint32_t length) {
    return LoadImage(store, kRomLoaderResourceName, buffer, offset, length);
}

bool CarriesFirmwareImage(const ResourceStore& store) {
    const ResourceData resource = store.Find(kImageResourceType, kFirmwareResourceName);
    return resource.found && resource.bytes != nullptr && resource.size != 0;
}

UpdateFailure MissingImageFailure(const ResourceStore& store) {
    const ResourceData resource = store.Find(kImageResourceType, kFirmwareResourceName);
    UpdateFailure failure{UpdateFailureReason::NoImage};
    // Needs an entry that was found without bytes and with a problem text. An entry that has bytes
    // but size 0 stays NoImage.
    if (resource.found && resource.bytes == nullptr && resource.problem != nullptr) {
        failure.reason = UpdateFailureReason::ImageFile;
        failure.note = resource.problem;
    }
    return failure;
}

UpdateFailureReason DigestFailureReason(const ResourceStore& store,
                                        std::span<const std::uint8_t> image) {
    switch (CheckImageDigest(store, image)) {
        case DigestCheck::Matches:
            return UpdateFailureReason::None;
        case DigestCheck::NoPin:
            return UpdateFailureReason::NoDigest;
        case DigestCheck::Differs:
            break;
    }
    return UpdateFailureReason::ImageDigest;
}

UpdateFailure CheckFirmwareImage(const ResourceStore& store) {
    if (!CarriesFirmwareImage(store)) {
        return MissingImageFailure(store);
    }
    const ResourceData image = store.Find(kImageResourceType, kFirmwareResourceName);
    // The size goes into the failure's detail so that its description can name it. Both bounds are
    // themselves accepted, and no digest is computed for an image outside them.
    if (image.size < kImageDownloadLength || image.size > kImageBufferSize) {
        return {UpdateFailureReason::ImageSize, image.size};
    }
    return {DigestFailureReason(store, {image.bytes, image.size})};
}

std::string UnusableImageNotice(const UpdateFailure& failure) {
    if (failure.reason == UpdateFailureReason::NoImage) {
        return "This build carries no firmware image and pins no digest, so every update fails "
               "with \"no image in this build\"; configure with -DFWTOOL_FIRMWARE_SHA256=<the "
               "image's SHA-256>, and -DFWTOOL_FIRMWARE_IMAGE=/path/to/KVB760_FW.bin to carry "
               "the image (README, \"The firmware image\").\n";
    }
    // A failure with reason None would also end up here and read "no failure", so call this only
    // after a check has failed.
    return "Every update fails before anything is written: " + DescribeUpdateFailure(failure) +
           " (README, \"The firmware image\").\n";
}

/*
 * Loads the image a store serves into a full-size buffer, cuts the buffer to the size loaded, and
 * returns the bytes with their digest, or nothing.
 */
#include "cli/CarriedTraceImage.h"

#include "update/FirmwareDownload.h"
#include "update/FirmwareImages.h"
#include "update/ImageDigest.h"

std::optional<TraceImage> CarriedTraceImage(const ResourceStore& store) {
    TraceImage image;
    image.bytes.resize(kImageBufferSize);
    const std::int32_t size = LoadFirmwareImage(store, image.bytes.data(), 0, kImageBufferSize);
    if (size <= 0 || static_cast<std::uint32_t>(size) > kImageBufferSize) {
        return std::nullopt;
    }
    image.bytes.resize(static_cast<std::size_t>(size));
    std::optional<Sha256Digest> digest;
    (void)CheckImageDigest(store, image.bytes, &digest);
    // Only a missing digest counts here: the check's own verdict is dropped, so an image that
    // fails it is still returned.
    if (!digest) {
        return std::nullopt;
    }
    image.digest = *digest;
    return image;
}

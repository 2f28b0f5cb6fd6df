#include "update/FirmwareImages.h"

#include <cstring>
#include <limits>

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
    if (offset > size) {
        return static_cast<std::int32_t>(size);
    }
    const std::uint32_t rest = size - offset;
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

/*
 * Finds a chip type's update record, checks whether a running version qualifies and formats
 * versions as text.
 */
#include "update/BridgeFamily.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::array<const BridgeFamily*, 1> kFamilies = {&kKvb760Family};
constexpr std::size_t kVersionTextSize = 16;  // "255.255.255.255" and its terminator

}  // namespace

const BridgeFamily* FindBridgeFamily(std::uint8_t chipType) {
    for (const BridgeFamily* family : kFamilies) {
        if (family->chipType == chipType) {
            return family;
        }
    }
    return nullptr;
}

bool MayUpdateFrom(const BridgeFamily& family, const FirmwareVersion& version) {
    return std::find(family.updatableVersions.begin(), family.updatableVersions.end(), version) !=
           family.updatableVersions.end();
}

std::string FormatFirmwareVersion(const FirmwareVersion& version) {
    char text[kVersionTextSize] = {};
    // Two digits are a minimum: 0x3A prints as 58, 255 in full.
    std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d.%.2d", version[0], version[1], version[2],
                  version[3]);
    return text;
}

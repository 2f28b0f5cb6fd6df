// The test image that tests and the demo embed in place of the bridge firmware: the size of
// the real image, an ASCII header that says what it is, and a deterministic pattern without
// zero bytes (so that bytes a device failed to deliver, which read as zero, never match it).
// It is not firmware; no bridge can run it.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t kTestImageSize = 67072;
inline constexpr std::string_view kTestImageHeader = "TEST IMAGE - NOT BRIDGE FIRMWARE";
// The SHA-256 of the test image of kTestImageSize bytes: the digest the tests and the demo pin.
// A build for use refuses to pin it (resources/FirmwareImageCheck.cmake reads it from here).
inline constexpr std::string_view kTestImageSha256 =
    "9761edcca7363982f9f7f1b533871b070e605f7cfdf883092e0f94132eb89cc1";

// Byte `index` of a test image (of any size; the header comes first).
constexpr std::uint8_t TestImageByte(std::uint32_t index) {
    if (index < kTestImageHeader.size()) {
        return static_cast<std::uint8_t>(kTestImageHeader[index]);
    }
    std::uint32_t x = index * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return static_cast<std::uint8_t>(1 + x % 255);
}

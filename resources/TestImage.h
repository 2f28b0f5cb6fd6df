// The test image that tests and the demo embed in place of the bridge firmware: the size of
// the real image, an ASCII header that says what it is, and a deterministic pattern without
// zero bytes (so that bytes a device failed to deliver, which read as zero, never match it).
// It is not firmware; no bridge can run it.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t kTestImageSize = 67072;
inline constexpr std::string_view kTestImageHeader = "TEST IMAGE - NOT BRIDGE FIRMWARE";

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

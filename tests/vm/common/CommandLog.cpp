/*
 * Turns one received command into a line of text, with a hash standing in for the bytes its data
 * phase moved.
 */
#include "tests/vm/common/CommandLog.h"

#include <cstdio>

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

}  // namespace

std::uint64_t Fnv1a64(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = kFnvOffsetBasis;
    for (std::size_t i = 0; i < size; ++i) {
        // The XOR comes before the multiplication, as FNV-1a requires; the product wraps modulo
        // 2^64.
        hash = (hash ^ data[i]) * kFnvPrime;
    }
    return hash;
}

std::string CommandLogLine(const std::uint8_t* cdb, std::size_t cdbLength, bool dataIn,
                           std::uint32_t length, std::uint8_t status, const std::uint8_t* data,
                           std::uint32_t moved) {
    std::string line = dataIn ? "in " : "out ";
    char hex[3];
    for (std::size_t i = 0; i < cdbLength; ++i) {
        (void)std::snprintf(hex, sizeof hex, "%02x", cdb[i]);
        line += hex;
    }
    // The longest result is 43 characters and the terminator. Null data is hashed as zero bytes,
    // which yields the offset basis.
    char rest[64];
    (void)std::snprintf(
        rest, sizeof rest, " %u %u %u %016llx", length, status, moved,
        static_cast<unsigned long long>(Fnv1a64(data, data == nullptr ? 0 : moved)));
    return line + rest;
}

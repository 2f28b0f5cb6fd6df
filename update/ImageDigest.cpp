/*
 * Converts SHA-256 digests between bytes and hexadecimal text and compares an image with the
 * digest pinned in a store. The pin is read as text through ParseSha256, so a malformed pin counts
 * the same as an absent one. CheckImageDigest then hashes the image and compares the two as bytes,
 * which makes the letter case of the pin irrelevant.
 */
#include "update/ImageDigest.h"

#include "update/FirmwareImages.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr unsigned kDecimalDigits = 10;

std::optional<unsigned> HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a') + kDecimalDigits;
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A') + kDecimalDigits;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Sha256Digest> ParseSha256(std::string_view hex) {
    // This exact length keeps the index 2 * i + 1 below within the text.
    if (hex.size() != kSha256HexSize) {
        return std::nullopt;
    }
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const std::optional<unsigned> high = HexValue(hex[2 * i]);
        const std::optional<unsigned> low = HexValue(hex[2 * i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7, which is 167.
        digest[i] = static_cast<std::uint8_t>(*high << kNibbleBits | *low);
    }
    return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
    std::string hex;
    hex.reserve(kSha256HexSize);
    for (const std::uint8_t byte : digest) {
        hex.push_back(kHexDigits[byte >> kNibbleBits]);
        hex.push_back(kHexDigits[byte & kNibbleMask]);
    }
    return hex;
}

std::optional<Sha256Digest> PinnedImageDigest(const ResourceStore& store) {
    const ResourceData pin = store.Find(kImageResourceType, kImageDigestResourceName);
    if (!pin.found || pin.bytes == nullptr) {
        return std::nullopt;
    }
    // The whole resource is the text, so even a trailing line break makes it 65 characters and
    // thus no pin.
    return ParseSha256(std::string_view(reinterpret_cast<const char*>(pin.bytes), pin.size));
}

DigestCheck CheckImageDigest(const ResourceStore& store, std::span<const std::uint8_t> image,
                             std::optional<Sha256Digest>* actual) {
    const std::optional<Sha256Digest> pinned = PinnedImageDigest(store);
    Sha256Digest digest{};
    const bool computed = ComputeSha256(image, digest);
    // Filled in before the pin is looked at, so the caller gets the image's digest even when the
    // result is NoPin.
    if (actual != nullptr) {
        *actual = computed ? std::optional(digest) : std::nullopt;
    }
    if (!pinned) {
        return DigestCheck::NoPin;
    }
    return computed && digest == *pinned ? DigestCheck::Matches : DigestCheck::Differs;
}

// The digest a build pins for the firmware image it carries or expects: the SHA-256 given at
// configure time (FWTOOL_FIRMWARE_SHA256), carried beside the image as the resource
// FW / KVB760_FW_SHA256, 64 hexadecimal digits. The update writes only an image of that digest.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ResourceStore.h"
#include "platform/Sha256.h"
#include "update/BridgeFamily.h"

inline constexpr const char* kImageDigestResourceName = kKvb760Family.digestResourceName;
inline constexpr std::size_t kSha256HexSize = 2 * kSha256Size;

// 64 hexadecimal digits (either case) as a digest; none for anything else.
std::optional<Sha256Digest> ParseSha256(std::string_view hex);
// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);

// The digest `store` pins for the firmware image; none when it carries none, or one that is not
// 64 hexadecimal digits.
std::optional<Sha256Digest> PinnedImageDigest(const ResourceStore& store);

enum class DigestCheck : std::uint8_t {
    Matches,
    NoPin,    // the store pins no digest: no image can be trusted
    Differs,  // the image's digest is not the pinned one, or could not be computed
};

// Whether `image` has the digest `store` pins; `actual`, when given, receives the image's digest.
DigestCheck CheckImageDigest(const ResourceStore& store, std::span<const std::uint8_t> image,
                             std::optional<Sha256Digest>* actual = nullptr);

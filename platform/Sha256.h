// SHA-256 of a block of bytes, from the platform's cryptography library (digest/: OpenSSL's
// libcrypto on Linux, the system's CNG on Windows). The update uses it to make sure the image it
// writes is the one the build was made for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// The digest of `data` into `digest`; false when the library could not compute it (it could not
// allocate its state), and `digest` is then unspecified.
bool ComputeSha256(std::span<const std::uint8_t> data, Sha256Digest& digest);

// The firmware image a program carries, as a trace refers to it: its bytes and their SHA-256.
// A request's data that equal the image's bytes at the request's buffer offset are written as a
// reference to the image (digest and offset) in place of the bytes; a replay resolves them
// against the image the replaying program carries. docs/trace-format.md describes the form.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Sha256.h"

struct TraceImage {
    std::vector<std::uint8_t> bytes;
    Sha256Digest digest{};
};

// A reference is written only for data at least this long: below it, hexadecimal is as short.
inline constexpr std::uint32_t kMinImageReferenceLength = 64;

// The prefix of a data field that refers to the image: "sha256:<64 hex digits>@<offset>".
inline constexpr std::string_view kImageReferencePrefix = "sha256:";

// The image offset a request's data stand at: the buffer offset of a READ BUFFER or WRITE
// BUFFER CDB; none for any other request.
std::optional<std::uint32_t> ImageOffsetOfCdb(const std::uint8_t* cdb, std::size_t cdbLength);

// Whether `length` bytes of `data` equal the image's bytes at `offset`.
bool MatchesImage(const TraceImage& image, std::uint32_t offset, const std::uint8_t* data,
                  std::uint32_t length);

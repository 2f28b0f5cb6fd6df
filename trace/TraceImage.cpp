/*
 * Finds where a request's data would lie in the firmware image and compares them with it there.
 */
#include "trace/TraceImage.h"

#include <cstring>

#include "device/BigEndian.h"
#include "device/IDEAccess.h"

namespace {

constexpr std::size_t kBufferOffsetByte = 3;
constexpr int kBufferOffsetBytes = 3;

}  // namespace

std::optional<std::uint32_t> ImageOffsetOfCdb(const std::uint8_t* cdb, std::size_t cdbLength) {
    if (cdb == nullptr || cdbLength < kBufferCdbLength ||
        (cdb[0] != kOpReadBuffer && cdb[0] != kOpWriteBuffer)) {
        return std::nullopt;
    }
    // The offset is the three bytes 3 to 5 of the CDB.
    return ReadBigEndian<std::uint32_t>(&cdb[kBufferOffsetByte], kBufferOffsetBytes);
}

bool MatchesImage(const TraceImage& image, std::uint32_t offset, const std::uint8_t* data,
                  std::uint32_t length) {
    // Subtracting after the offset check cannot wrap, while a 32-bit offset + length could.
    return data != nullptr && offset <= image.bytes.size() &&
           length <= image.bytes.size() - offset &&
           std::memcmp(image.bytes.data() + offset, data, length) == 0;
}

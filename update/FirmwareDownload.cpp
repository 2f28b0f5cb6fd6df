#include "update/FirmwareDownload.h"

#include <algorithm>
#include <cstring>

#include "device/AlignedBuffer.h"
#include "device/BigEndian.h"
#include "update/FirmwareImages.h"

namespace {

constexpr std::uint32_t RoundUp(std::uint32_t value, std::uint32_t granule) {
    return (value + granule - 1) / granule * granule;
}

// A transfer total the download can send: whole pieces, enough for the `needed` image bytes,
// and no more than the `available` source bytes.
bool TransferTotalFits(std::uint32_t total, std::uint32_t needed, std::size_t available) {
    return total != 0 && total % kPieceSize == 0 && total >= needed && total <= available;
}

// Compares the verified span of the image below `limit`.
bool SpanMatches(const std::uint8_t* reference, const std::uint8_t* readBack, std::uint32_t limit) {
    const std::uint32_t end = std::min(limit, kVerifiedEnd);
    if (std::memcmp(reference, readBack, std::min(end, kUnverifiedBegin)) != 0) {
        return false;
    }
    return end <= kUnverifiedEnd ||
           std::memcmp(reference + kUnverifiedEnd, readBack + kUnverifiedEnd,
                       end - kUnverifiedEnd) == 0;
}

}  // namespace

int FirmwareDownload::UpdateFirmware(const char* path) {
    AlignedBuffer image(kImageBufferSize);
    if (!image) {
        return 0;
    }
    // The copy is bounded by the image buffer; an image that does not fit is refused below.
    const std::int32_t loaded = LoadFirmwareImage(images_, image.data(), 0, kImageBufferSize);
    if (loaded < static_cast<std::int32_t>(kImageDownloadLength) ||
        loaded > static_cast<std::int32_t>(kImageBufferSize)) {
        return 0;
    }
    const auto imageSize = static_cast<std::uint32_t>(loaded);
    const std::uint32_t rounded = RoundUp(imageSize, kImageSizeGranule);

    AlignedBuffer readBack(rounded);
    AlignedBuffer reference(rounded);
    if (!readBack || !reference) {
        return 0;
    }
    std::memcpy(reference.data(), image.data(), imageSize);

    AlignedBuffer info(kBridgeInfoLength);
    std::uint32_t transferred = 0;
    if (!info || ide_.ReadBridgeInfo(path, info.data(), kBridgeInfoLength, transferred) == 0) {
        return 0;
    }
    const bool romMode = info.data()[kBridgeInfoDownloadMode] == 0;
    const std::uint32_t compareLimit = romMode ? rounded : kVerifiedEnd;

    const std::span<const std::uint8_t> imageBuffer(image.data(), image.size());
    for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
        if (DownloadFirmware(path, imageBuffer, kImageDownloadLength, romMode) != 0 &&
            ReadBackFirmware(path, readBack.data(), rounded) != 0 &&
            SpanMatches(reference.data(), readBack.data(), compareLimit)) {
            return 1;
        }
    }
    return 0;
}

bool FirmwareDownload::ReadDescriptor(const char* path, Descriptor& descriptor) {
    AlignedBuffer reply(kDescriptorLength);
    std::uint32_t transferred = 0;
    if (!reply ||
        ide_.ReadBufferCmd(path, kReadBufferModeDescriptor, kFirmwareBufferId, 0, reply.data(),
                           kDescriptorLength, &transferred) == 0 ||
        transferred < kDescriptorLength) {
        return false;
    }
    const std::uint8_t* bytes = reply.data();
    descriptor.boundary = bytes[0];
    descriptor.capacity = ReadBigEndian(&bytes[1], 3);
    return true;
}

int FirmwareDownload::WritePieces(const char* path, const std::uint8_t* data, std::uint32_t total,
                                  bool pumpMessages) {
    for (std::uint32_t offset = 0; offset < total; offset += kPieceSize) {
        if (ide_.WriteBufferCmd(path, kFirmwareBufferId, kWriteBufferModeSaveDeferred,
                                data + offset, offset, kPieceSize) == 0) {
            return 0;
        }
        if (pumpMessages) {
            ui_.ProcessMessages();
        }
    }
    return total != 0 ? 1 : 0;
}

int FirmwareDownload::DownloadFirmware(const char* path, std::span<const std::uint8_t> image,
                                       std::uint32_t length, bool romMode) {
    if (length > image.size()) {
        return 0;
    }
    Descriptor descriptor;
    if (!ReadDescriptor(path, descriptor)) {
        return 0;
    }
    if (romMode) {
        if (descriptor.boundary != kBoundaryOffsetZero ||
            descriptor.capacity != kRomDescriptorCapacity) {
            return 0;
        }
        return DownloadFromRom(path, image, length);
    }
    if (descriptor.boundary != kBoundaryPieces) {
        return 0;
    }
    const std::uint32_t total = RoundUp(descriptor.capacity, kTransferGranule);
    if (!TransferTotalFits(total, length, std::min<std::size_t>(image.size(), kImageBufferSize))) {
        return 0;
    }
    AlignedBuffer pieces(total);
    if (!pieces) {
        return 0;
    }
    std::memcpy(pieces.data(), image.data(), total);
    return WritePieces(path, pieces.data(), total, true);
}

int FirmwareDownload::DownloadFromRom(const char* path, std::span<const std::uint8_t> image,
                                      std::uint32_t length) {
    {
        AlignedBuffer loader(kRomLoaderSize);
        if (!loader || LoadRomLoaderImage(images_, loader.data(), 0, kRomLoaderSize) !=
                           static_cast<std::int32_t>(kRomLoaderSize)) {
            return 0;
        }
        if (ide_.WriteBufferCmd(path, kFirmwareBufferId, kWriteBufferModeActivate, loader.data(), 0,
                                kRomLoaderSize) == 0) {
            return 0;
        }
    }
    ide_.Sleep(kLoaderSettleMs);

    for (int attempt = 0; attempt < kRomWriteTries; ++attempt) {
        if (ide_.SetNvram(path, 0, nullptr, 0, kSetNvramStartLoader) == 0) {
            return 0;
        }
        ide_.Sleep(kLoaderStartSettleMs);
        Descriptor descriptor;
        if (!ReadDescriptor(path, descriptor) || descriptor.boundary != kBoundaryPieces) {
            return 0;
        }
        const std::uint32_t total = RoundUp(descriptor.capacity, kTransferGranule);
        if (!TransferTotalFits(total, length, kImageBufferSize)) {
            return 0;
        }
        AlignedBuffer pieces(total);
        if (!pieces) {
            return 0;
        }
        std::memcpy(pieces.data(), image.data(), length);
        if (WritePieces(path, pieces.data(), total, false) != 0) {
            return 1;
        }
    }
    return 0;
}

int FirmwareDownload::ReadBackFirmware(const char* path, std::uint8_t* destination,
                                       std::uint32_t destinationLength) {
    Descriptor descriptor;
    if (!ReadDescriptor(path, descriptor) || descriptor.boundary != kBoundaryPieces) {
        return 0;
    }
    // The pieces must fill the destination's buffer no further than its end and cover the
    // verified span: bytes never read would otherwise be compared as zeros.
    const std::uint32_t capacity = descriptor.capacity;
    if (capacity == 0 || capacity % kPieceSize != 0 || capacity > destinationLength ||
        capacity < std::min(destinationLength, kVerifiedEnd)) {
        return 0;
    }
    AlignedBuffer pieces(destinationLength);
    if (!pieces) {
        return 0;
    }
    int result = 1;
    for (std::uint32_t offset = 0; offset < capacity; offset += kPieceSize) {
        std::uint32_t transferred = 0;
        if (ide_.ReadBufferCmd(path, kReadBufferModeData, kFirmwareBufferId, offset,
                               pieces.data() + offset, kPieceSize, &transferred) == 0 ||
            transferred < kPieceSize) {
            result = 0;
            break;
        }
    }
    std::memcpy(destination, pieces.data(), destinationLength);
    return result;
}

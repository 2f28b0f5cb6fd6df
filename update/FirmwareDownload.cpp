#include "update/FirmwareDownload.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "device/AlignedBuffer.h"
#include "device/BigEndian.h"
#include "update/FirmwareImages.h"

namespace {

using Reason = UpdateFailureReason;

constexpr std::uint32_t RoundUp(std::uint32_t value, std::uint32_t granule) {
    return (value + granule - 1) / granule * granule;
}

// A transfer total the download can send: whole pieces, enough for the `needed` image bytes,
// and no more than the `available` source bytes.
bool TransferTotalFits(std::uint32_t total, std::uint32_t needed, std::size_t available) {
    return total != 0 && total % kPieceSize == 0 && total >= needed && total <= available;
}

// A capacity the read-back takes in whole pieces into `readBackLength` bytes, covering the
// verified span: bytes never read would otherwise be compared as zeros.
bool ReadBackCovers(std::uint32_t capacity, std::uint32_t readBackLength) {
    return capacity != 0 && capacity % kPieceSize == 0 && capacity <= readBackLength &&
           capacity >= std::min(readBackLength, kVerifiedEnd);
}

// The first byte of the verified span below `limit` that differs, if any.
std::optional<std::uint32_t> FirstDifference(const std::uint8_t* reference,
                                             const std::uint8_t* readBack, std::uint32_t limit) {
    const std::uint32_t end = std::min(limit, kVerifiedEnd);
    const std::uint32_t spans[][2] = {{0, std::min(end, kUnverifiedBegin)}, {kUnverifiedEnd, end}};
    for (const auto& [begin, stop] : spans) {
        if (begin >= stop || std::memcmp(reference + begin, readBack + begin, stop - begin) == 0) {
            continue;
        }
        const auto differs = std::mismatch(reference + begin, reference + stop, readBack + begin);
        return static_cast<std::uint32_t>(differs.first - reference);
    }
    return std::nullopt;
}

class SilentObserver : public UpdateObserver {
public:
    void PhaseStarted(UpdatePhase /*phase*/, int /*attempt*/, std::uint32_t /*pieces*/) override {}
    void PieceDone(UpdatePhase /*phase*/, std::uint32_t /*piece*/,
                   std::uint32_t /*pieces*/) override {}
    void AttemptFailed(int /*attempt*/, const UpdateFailure& /*failure*/) override {}
    void Finished(const UpdateFailure& /*failure*/) override {}
};

}  // namespace

UpdateObserver& FirmwareDownload::NoObserver() {
    static SilentObserver silent;
    return silent;
}

void FirmwareDownload::SetObserver(UpdateObserver* observer) {
    observer_ = observer != nullptr ? observer : &NoObserver();
}

void FirmwareDownload::Begin() {
    failure_ = {};
    refusedOpensAtBegin_ = ide_.RefusedOpens();
}

int FirmwareDownload::Fail(UpdateFailureReason reason, std::uint32_t detail, bool romLoader) {
    // A device path that would not open since the operation began explains the failed step:
    // the device went away, or another program holds it.
    if (ide_.RefusedOpens() != refusedOpensAtBegin_) {
        const bool atPiece = StopsAtPiece(reason) && !romLoader;
        failure_ = {Reason::DeviceGone, atPiece ? detail : 0, false,
                    atPiece ? reason : Reason::None};
    } else {
        failure_ = {reason, detail, romLoader};
    }
    return 0;
}

int FirmwareDownload::UpdateFirmware(const char* path) {
    const std::uint32_t writesBefore = ide_.WritesSent();
    const int result = WriteAndVerify(path);
    // A device that would not open before any write was handed to the port was never
    // written to: it could not be opened, which says more than where the download stopped.
    if (result == 0 && failure_.reason == Reason::DeviceGone && ide_.WritesSent() == writesBefore) {
        failure_ = {Reason::CannotOpen};
    }
    return result;
}

int FirmwareDownload::WriteAndVerify(const char* path) {
    Begin();
    AlignedBuffer image(kImageBufferSize);
    if (!image) {
        return Fail(Reason::OutOfMemory);
    }
    // The copy is bounded by the image buffer; an image that does not fit is refused below.
    const std::int32_t loaded = LoadFirmwareImage(images_, image.data(), 0, kImageBufferSize);
    if (loaded == 0) {
        failure_ = MissingImageFailure(images_);
        return 0;
    }
    if (loaded < static_cast<std::int32_t>(kImageDownloadLength) ||
        loaded > static_cast<std::int32_t>(kImageBufferSize)) {
        return Fail(Reason::ImageSize, static_cast<std::uint32_t>(loaded));
    }
    const auto imageSize = static_cast<std::uint32_t>(loaded);
    // Only the image the build was made for is written: these bytes, as they will be sent.
    if (const Reason digest = DigestFailureReason(images_, {image.data(), imageSize});
        digest != Reason::None) {
        return Fail(digest);
    }
    const std::uint32_t rounded = RoundUp(imageSize, kImageSizeGranule);

    AlignedBuffer readBack(rounded);
    AlignedBuffer reference(rounded);
    AlignedBuffer info(kBridgeInfoLength);
    if (!readBack || !reference || !info) {
        return Fail(Reason::OutOfMemory);
    }
    std::memcpy(reference.data(), image.data(), imageSize);

    std::uint32_t transferred = 0;
    if (ide_.ReadBridgeInfo(path, info.data(), kBridgeInfoLength, transferred) == 0) {
        return Fail(Reason::BridgeInfoUnreadable);
    }
    const bool romMode = info.data()[kBridgeInfoDownloadMode] == 0;
    const std::uint32_t compareLimit = romMode ? rounded : kVerifiedEnd;

    // The first attempt's reason is the one reported: a second attempt may fail only because
    // of what the first left behind (a ROM-mode bridge then runs the loader). A device that
    // went away during the second attempt is named instead.
    const std::span<const std::uint8_t> imageBuffer(image.data(), image.size());
    UpdateFailure firstFailure;
    for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
        attempt_ = attempt + 1;
        if (DownloadFirmware(path, imageBuffer, kImageDownloadLength, romMode, rounded) != 0 &&
            ReadBackFirmware(path, readBack.data(), rounded) != 0) {
            const auto differs = FirstDifference(reference.data(), readBack.data(), compareLimit);
            if (!differs) {
                return 1;
            }
            Fail(Reason::ReadBackDiffers, *differs);
        }
        observer_->AttemptFailed(attempt_, failure_);
        if (attempt == 0) {
            firstFailure = failure_;
        }
    }
    if (failure_.reason != Reason::DeviceGone) {
        failure_ = firstFailure;
    } else if (failure_.during == Reason::None) {
        // Gone before the second attempt reached a piece: the piece the first attempt stopped
        // at, if any, is where the device stopped answering.
        const Reason firstStop =
            firstFailure.reason == Reason::DeviceGone ? firstFailure.during : firstFailure.reason;
        if (StopsAtPiece(firstStop) && !firstFailure.romLoader) {
            failure_.detail = firstFailure.detail;
            failure_.during = firstStop;
        }
    }
    return 0;
}

int FirmwareDownload::ReadDescriptor(const char* path, std::uint8_t boundary,
                                     Descriptor& descriptor) {
    AlignedBuffer reply(kDescriptorLength);
    if (!reply) {
        return Fail(Reason::OutOfMemory);
    }
    std::uint32_t transferred = 0;
    if (ide_.ReadBufferCmd(path, kReadBufferModeDescriptor, kFirmwareBufferId, 0, reply.data(),
                           kDescriptorLength, &transferred) == 0 ||
        transferred < kDescriptorLength) {
        return Fail(Reason::DescriptorRefused);
    }
    const std::uint8_t* bytes = reply.data();
    descriptor.boundary = bytes[0];
    descriptor.capacity = ReadBigEndian(&bytes[1], 3);
    return descriptor.boundary == boundary ? 1 : Fail(Reason::DescriptorRefused);
}

int FirmwareDownload::CheckCapacity(std::uint32_t capacity, std::uint32_t length,
                                    std::size_t available, std::uint32_t readBackLength) {
    if (!TransferTotalFits(RoundUp(capacity, kTransferGranule), length, available)) {
        return Fail(Reason::DescriptorRefused);
    }
    // What the read-back cannot verify is not written at all: a bridge left holding
    // firmware nobody compared could not be told apart from one that holds the image.
    return ReadBackCovers(capacity, readBackLength) ? 1
                                                    : Fail(Reason::CapacityUnverifiable, capacity);
}

int FirmwareDownload::WritePieces(const char* path, const std::uint8_t* data, std::uint32_t total,
                                  bool pumpMessages) {
    const std::uint32_t pieces = total / kPieceSize;
    observer_->PhaseStarted(UpdatePhase::Writing, attempt_, pieces);
    for (std::uint32_t offset = 0; offset < total; offset += kPieceSize) {
        if (ide_.WriteBufferCmd(path, kFirmwareBufferId, kWriteBufferModeSaveDeferred,
                                data + offset, offset, kPieceSize) == 0) {
            return Fail(Reason::WriteRefused, offset / kPieceSize + 1);
        }
        observer_->PieceDone(UpdatePhase::Writing, offset / kPieceSize + 1, pieces);
        if (pumpMessages) {
            ui_.ProcessMessages();
        }
    }
    return total != 0 ? 1 : Fail(Reason::DescriptorRefused);
}

int FirmwareDownload::DownloadFirmware(const char* path, std::span<const std::uint8_t> image,
                                       std::uint32_t length, bool romMode,
                                       std::uint32_t readBackLength) {
    Begin();
    if (length > image.size()) {
        return Fail(Reason::ImageSize, static_cast<std::uint32_t>(image.size()));
    }
    Descriptor descriptor;
    if (romMode) {
        if (ReadDescriptor(path, kBoundaryOffsetZero, descriptor) == 0) {
            return 0;
        }
        if (descriptor.capacity != kRomDescriptorCapacity) {
            return Fail(Reason::DescriptorRefused);
        }
        return DownloadFromRom(path, image, length, readBackLength);
    }
    const std::size_t available = std::min<std::size_t>(image.size(), kImageBufferSize);
    if (ReadDescriptor(path, kBoundaryPieces, descriptor) == 0 ||
        CheckCapacity(descriptor.capacity, length, available, readBackLength) == 0) {
        return 0;
    }
    const std::uint32_t total = RoundUp(descriptor.capacity, kTransferGranule);
    AlignedBuffer pieces(total);
    if (!pieces) {
        return Fail(Reason::OutOfMemory);
    }
    std::memcpy(pieces.data(), image.data(), total);
    return WritePieces(path, pieces.data(), total, true);
}

int FirmwareDownload::DownloadFromRom(const char* path, std::span<const std::uint8_t> image,
                                      std::uint32_t length, std::uint32_t readBackLength) {
    {
        AlignedBuffer loader(kRomLoaderSize);
        if (!loader) {
            return Fail(Reason::OutOfMemory);
        }
        const std::int32_t loaderSize =
            LoadRomLoaderImage(images_, loader.data(), 0, kRomLoaderSize);
        if (loaderSize == 0) {
            return Fail(Reason::NoImage, 0, true);
        }
        if (loaderSize != static_cast<std::int32_t>(kRomLoaderSize)) {
            return Fail(Reason::ImageSize, static_cast<std::uint32_t>(loaderSize), true);
        }
        observer_->PhaseStarted(UpdatePhase::Loader, attempt_, 1);
        if (ide_.WriteBufferCmd(path, kFirmwareBufferId, kWriteBufferModeActivate, loader.data(), 0,
                                kRomLoaderSize) == 0) {
            return Fail(Reason::WriteRefused, 1, true);
        }
        observer_->PieceDone(UpdatePhase::Loader, 1, 1);
    }
    ide_.Sleep(kLoaderSettleMs);

    for (int attempt = 0; attempt < kRomWriteTries; ++attempt) {
        if (ide_.SetNvram(path, 0, nullptr, 0, kSetNvramSubCodeStartLoader) == 0) {
            return Fail(Reason::NvramFailed);
        }
        ide_.Sleep(kLoaderStartSettleMs);
        Descriptor descriptor;
        if (ReadDescriptor(path, kBoundaryPieces, descriptor) == 0 ||
            CheckCapacity(descriptor.capacity, length, kImageBufferSize, readBackLength) == 0) {
            return 0;
        }
        const std::uint32_t total = RoundUp(descriptor.capacity, kTransferGranule);
        AlignedBuffer pieces(total);
        if (!pieces) {
            return Fail(Reason::OutOfMemory);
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
    Begin();
    Descriptor descriptor;
    if (ReadDescriptor(path, kBoundaryPieces, descriptor) == 0) {
        return 0;
    }
    // The pieces must fill the destination's buffer no further than its end.
    const std::uint32_t capacity = descriptor.capacity;
    if (!ReadBackCovers(capacity, destinationLength)) {
        return Fail(Reason::CapacityUnverifiable, capacity);
    }
    AlignedBuffer pieces(destinationLength);
    if (!pieces) {
        return Fail(Reason::OutOfMemory);
    }
    const std::uint32_t pieceCount = capacity / kPieceSize;
    observer_->PhaseStarted(UpdatePhase::ReadingBack, attempt_, pieceCount);
    int result = 1;
    for (std::uint32_t offset = 0; offset < capacity; offset += kPieceSize) {
        const std::uint32_t piece = offset / kPieceSize + 1;
        std::uint32_t transferred = 0;
        if (ide_.ReadBufferCmd(path, kReadBufferModeData, kFirmwareBufferId, offset,
                               pieces.data() + offset, kPieceSize, &transferred) == 0) {
            result = Fail(Reason::ReadBackRefused, piece);
            break;
        }
        // Answered GOOD, but with fewer bytes than the piece holds.
        if (transferred < kPieceSize) {
            result = Fail(Reason::ReadBackShort, piece);
            failure_.received = failure_.reason == Reason::ReadBackShort ? transferred : 0;
            break;
        }
        observer_->PieceDone(UpdatePhase::ReadingBack, piece, pieceCount);
    }
    std::memcpy(destination, pieces.data(), destinationLength);
    return result;
}

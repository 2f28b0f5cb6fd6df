#include "cli/UpdateRun.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/ChipIdentification.h"
#include "update/FirmwareDownload.h"
#include "update/FirmwareImages.h"
#include "update/NvramFlag.h"

namespace {

constexpr std::uint32_t kNvramStepCount = 3;  // read, write, read again
constexpr std::uint32_t kBarWidth = 30;
constexpr std::uint32_t kLineSteps = 4;  // plain lines at each quarter of a phase
constexpr std::uint32_t kPercent = 100;

std::uint32_t PiecesOf(std::uint32_t bytes, std::uint32_t granule) {
    return (bytes + granule - 1) / granule * granule / kPieceSize;
}

}  // namespace

void UpdateProgress::StartAttempt() {
    ++attempts_;
    written_ = 0;
    read_ = 0;
    descriptorRead_ = false;
    failed_ = false;
    firstDifference_ = kUnknownPosition;
    phase_ = Phase::None;
}

void UpdateProgress::OnExchange(const ObservedExchange& exchange) {
    lastOpenRefused_ = exchange.openRefused;
    if (exchange.openRefused) {
        return;
    }
    switch (exchange.kind) {
        case ExchangeKind::Descriptor:
            // An attempt's download starts with the descriptor, and so does its read-back.
            if (phase_ == Phase::Writing) {
                readTotal_ = exchange.ok ? exchange.capacity / kPieceSize : readTotal_;
                break;
            }
            StartAttempt();
            if (exchange.ok) {
                writeTotal_ = PiecesOf(exchange.capacity, kTransferGranule);
                readTotal_ = exchange.capacity / kPieceSize;
            }
            break;
        case ExchangeKind::WritePiece:
            if (phase_ != Phase::Writing) {
                Enter(Phase::Writing);
            }
            written_ += exchange.ok ? 1 : 0;
            PlainLine(exchange.ok, written_, writeTotal_, "written");
            if (!exchange.ok) {
                Show();
                phase_ = Phase::None;  // the download stops at a refused piece
            }
            break;
        case ExchangeKind::ReadBackPiece:
            if (phase_ != Phase::ReadingBack) {
                Enter(Phase::ReadingBack);
            }
            if (exchange.ok) {
                ++read_;
                CompareReadBack(exchange);
            }
            PlainLine(exchange.ok, read_, readTotal_, "verified");
            break;
        case ExchangeKind::GetNvram:
        case ExchangeKind::SetNvram:
            nvramSteps_ += phase_ == Phase::Nvram && exchange.ok ? 1 : 0;
            break;
        default:
            break;
    }
    if (!exchange.ok && exchange.kind != ExchangeKind::Other) {
        lastFailed_ = exchange;
        lastFailed_.data = nullptr;
        failed_ = true;
    }
    Show();
}

void UpdateProgress::CompareReadBack(const ObservedExchange& exchange) {
    if (firstDifference_ != kUnknownPosition || exchange.data == nullptr) {
        return;
    }
    // The verified spans within this piece; image bytes beyond the image read as zero.
    const std::uint32_t begin = exchange.offset;
    const std::uint32_t end = begin + exchange.length;
    for (const auto& [spanBegin, spanEnd] :
         {std::pair{0u, kUnverifiedBegin}, std::pair{kUnverifiedEnd, kVerifiedEnd}}) {
        const std::uint32_t from = std::max(begin, spanBegin);
        const std::uint32_t to = std::min(end, spanEnd);
        const std::uint32_t inImage = std::min(to, static_cast<std::uint32_t>(image_.size()));
        if (from < inImage &&
            std::memcmp(exchange.data + (from - begin), image_.data() + from, inImage - from) ==
                0 &&
            inImage == to) {
            continue;
        }
        for (std::uint32_t offset = from; offset < to; ++offset) {
            const std::uint8_t expected = offset < image_.size() ? image_[offset] : 0;
            if (exchange.data[offset - begin] != expected) {
                firstDifference_ = offset;
                return;
            }
        }
    }
}

void UpdateProgress::Enter(Phase phase) {
    phase_ = phase;
    if (terminal_) {
        return;
    }
    std::string line;
    switch (phase) {
        case Phase::Writing:
            line = (attempts_ > 1 ? "Second attempt: writing " : "Writing ") +
                   std::to_string(writeTotal_) + " pieces of firmware\n";
            break;
        case Phase::ReadingBack:
            line = "Reading back " + std::to_string(readTotal_) + " pieces to verify them\n";
            break;
        case Phase::Nvram:
            line = "Setting the NVRAM flag\n";
            break;
        case Phase::None:
            break;
    }
    console_.Out(line);
}

void UpdateProgress::BeginNvram() {
    Enter(Phase::Nvram);
    Show();
}

void UpdateProgress::Show() {
    if (!terminal_) {
        return;
    }
    const std::uint32_t total = writeTotal_ + readTotal_ + kNvramStepCount;
    const std::uint32_t done =
        phase_ == Phase::Nvram ? writeTotal_ + readTotal_ + std::min(nvramSteps_, kNvramStepCount)
        : phase_ == Phase::ReadingBack ? writeTotal_ + read_
                                       : written_;
    std::string what;
    switch (phase_) {
        case Phase::Writing:
            what = "writing piece " + std::to_string(std::min(written_ + 1, writeTotal_)) + " of " +
                   std::to_string(writeTotal_);
            break;
        case Phase::ReadingBack:
            what = "verifying piece " + std::to_string(std::min(read_ + 1, readTotal_)) + " of " +
                   std::to_string(readTotal_);
            break;
        case Phase::Nvram:
            what = "setting the NVRAM flag";
            break;
        case Phase::None:
            return;
    }
    if (attempts_ > 1) {
        what = "second attempt, " + what;
    }
    const std::uint32_t filled = total == 0 ? 0 : done * kBarWidth / total;
    std::string bar = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
                      "] " + std::to_string(total == 0 ? 0 : done * kPercent / total) + "%  " +
                      what;
    if (bar != shown_) {
        // Blanks cover the end of a longer line drawn before.
        const std::size_t cover = shown_.size() > bar.size() ? shown_.size() - bar.size() : 0;
        console_.Out(bar + std::string(cover, ' '));
        shown_ = std::move(bar);
    }
}

void UpdateProgress::PlainLine(bool pieceDone, std::uint32_t step, std::uint32_t steps,
                               const char* what) {
    // One line as each quarter of a phase's pieces is done.
    if (terminal_ || !pieceDone || steps == 0 || step == 0 ||
        step * kLineSteps / steps == (step - 1) * kLineSteps / steps) {
        return;
    }
    console_.Out("  " + std::to_string(step) + " of " + std::to_string(steps) + " pieces " + what +
                 "\n");
}

void UpdateProgress::Finish() {
    if (terminal_ && !shown_.empty()) {
        console_.Out("\n");
        shown_.clear();
    }
}

UpdateFailure UpdateProgress::DownloadFailure() const {
    UpdateFailure failure;
    if (lastOpenRefused_) {
        failure.kind = FailureKind::DeviceGone;
        return failure;
    }
    if (attempts_ == 0) {
        // No download began: the information block, or the image, stopped it.
        failure.kind = failed_ && lastFailed_.kind == ExchangeKind::BridgeInfo
                           ? FailureKind::BridgeInfoUnreadable
                           : FailureKind::NoImage;
        return failure;
    }
    if (failed_) {
        switch (lastFailed_.kind) {
            case ExchangeKind::BridgeInfo:
                failure.kind = FailureKind::BridgeInfoUnreadable;
                return failure;
            case ExchangeKind::WritePiece:
                failure.kind = FailureKind::WriteRefused;
                failure.piece = lastFailed_.offset / kPieceSize + 1;
                failure.pieces = writeTotal_;
                return failure;
            case ExchangeKind::ReadBackPiece:
                failure.kind = FailureKind::ReadBackRefused;
                failure.piece = lastFailed_.offset / kPieceSize + 1;
                failure.pieces = readTotal_;
                return failure;
            default:
                failure.kind = FailureKind::DescriptorRefused;
                return failure;
        }
    }
    if (phase_ == Phase::ReadingBack && read_ != 0) {
        failure.kind = FailureKind::ReadBackDiffers;
        failure.byte = firstDifference_;
        return failure;
    }
    failure.kind = phase_ == Phase::Writing ? FailureKind::CapacityUnverifiable
                                            : FailureKind::DescriptorRefused;
    return failure;
}

UpdateFailure UpdateProgress::NvramFailure() const {
    UpdateFailure failure;
    failure.kind = lastOpenRefused_ ? FailureKind::DeviceGone : FailureKind::NvramFailed;
    return failure;
}

std::span<const std::uint8_t> CarriedImage(const ResourceStore& resources, UpdateFailure& failure) {
    const ResourceData found = resources.Find(kImageResourceType, kFirmwareResourceName);
    failure.kind = FailureKind::None;
    if (!found.found || found.bytes == nullptr || found.size == 0) {
        failure.kind = FailureKind::NoImage;
        return {};
    }
    if (found.size < kImageDownloadLength || found.size > kImageBufferSize) {
        failure.kind = FailureKind::ImageSize;
        return {};
    }
    return {found.bytes, found.size};
}

UpdateOutcome RunFirmwareUpdate(Survey& survey, const DiskReport& target,
                                const ResourceStore& resources, UpdateProgress& progress) {
    UpdateOutcome outcome;
    // The device of the update, taken once, as the window's command takes it.
    char path[kInterfacePathSize] = {};
    std::memcpy(path, target.path.data(), std::min(target.path.size(), kInterfacePathSize - 1));

    ObservingDeviceIo& io = survey.Io();
    io.SetListener(&progress);
    IDEAccess ide(io);
    FirmwareDownload download(ide, resources, survey.Ui());
    UpdateBusy = 1;
    if (target.chipType != kChipTypeTarget || download.UpdateFirmware(path) == 0) {
        outcome.failure = progress.DownloadFailure();
    } else {
        progress.BeginNvram();
        if (WriteNvramFlag(ide, survey.Ui(), path, kUpdateNvramAddress, false, target.chipType) ==
            0) {
            outcome.failure = progress.NvramFailure();
        } else {
            outcome.updated = true;
        }
    }
    UpdateBusy = 0;
    io.SetListener(nullptr);
    progress.Finish();
    return outcome;
}

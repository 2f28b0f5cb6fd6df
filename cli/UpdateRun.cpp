#include "cli/UpdateRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/ChipIdentification.h"
#include "update/BridgeUpdate.h"
#include "update/FirmwareDownload.h"
#include "update/FirmwareImages.h"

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
    phase_ = Phase::None;
}

void UpdateProgress::OnExchange(const ObservedExchange& exchange) {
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
            read_ += exchange.ok ? 1 : 0;
            PlainLine(exchange.ok, read_, readTotal_, "verified");
            break;
        case ExchangeKind::GetNvram:
        case ExchangeKind::SetNvram:
            // The NVRAM step follows a verified read-back (a boot-ROM download sends a
            // SetNvram of its own, before any piece).
            if (phase_ == Phase::ReadingBack) {
                Enter(Phase::Nvram);
            }
            nvramSteps_ += phase_ == Phase::Nvram && exchange.ok ? 1 : 0;
            break;
        default:
            break;
    }
    Show();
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

void UpdateProgress::Show() {
    if (!terminal_ || phase_ == Phase::None) {
        return;
    }
    const std::uint32_t total = writeTotal_ + readTotal_ + kNvramStepCount;
    const std::uint32_t done =
        phase_ == Phase::Nvram ? writeTotal_ + readTotal_ + std::min(nvramSteps_, kNvramStepCount)
        : phase_ == Phase::ReadingBack ? writeTotal_ + read_
                                       : written_;
    const std::uint32_t filled = total == 0 ? 0 : std::min(done * kBarWidth / total, kBarWidth);
    BarLine bar{};
    bar[0] = '\r';
    bar[1] = '[';
    std::fill_n(bar.begin() + 2, filled, '#');
    std::fill_n(bar.begin() + 2 + filled, kBarWidth - filled, '-');
    char* const rest = bar.data() + 2 + kBarWidth;
    const std::size_t room = bar.size() - 2 - kBarWidth;
    const char* const attempt = attempts_ > 1 ? "second attempt, " : "";
    const unsigned percent = total == 0 ? 0u : done * kPercent / total;
    if (phase_ == Phase::Nvram) {
        (void)std::snprintf(rest, room, "] %u%%  %ssetting the NVRAM flag", percent, attempt);
    } else {
        const bool writing = phase_ == Phase::Writing;
        const std::uint32_t steps = writing ? writeTotal_ : readTotal_;
        const std::uint32_t piece = std::min((writing ? written_ : read_) + 1, steps);
        (void)std::snprintf(rest, room, "] %u%%  %s%s piece %u of %u", percent, attempt,
                            writing ? "writing" : "verifying", static_cast<unsigned>(piece),
                            static_cast<unsigned>(steps));
    }
    const std::string_view line(bar.data());
    if (line == std::string_view(shown_.data())) {
        return;
    }
    // Blanks cover the end of a longer line drawn before.
    const std::size_t before = std::string_view(shown_.data()).size();
    console_.Out(line);
    if (before > line.size()) {
        console_.Out(std::string(before - line.size(), ' '));
    }
    shown_ = bar;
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
    if (terminal_ && shown_[0] != '\0') {
        console_.Out("\n");
        shown_ = {};
    }
}

bool CarriedImageUsable(const ResourceStore& resources, UpdateFailure& failure) {
    const ResourceData image = resources.Find(kImageResourceType, kFirmwareResourceName);
    failure = {};
    if (!CarriesFirmwareImage(resources)) {
        failure.reason = UpdateFailureReason::NoImage;
    } else if (image.size < kImageDownloadLength || image.size > kImageBufferSize) {
        failure.reason = UpdateFailureReason::ImageSize;
        failure.detail = image.size;
    }
    return failure.reason == UpdateFailureReason::None;
}

UpdateOutcome RunFirmwareUpdate(Survey& survey, const DiskReport& target,
                                const ResourceStore& resources, UpdateProgress& progress,
                                DeviceHolder* holder) {
    UpdateOutcome outcome;
    // The device of the update, taken once, as the window's command takes it.
    char path[kInterfacePathSize] = {};
    std::memcpy(path, target.path.data(), std::min(target.path.size(), kInterfacePathSize - 1));

    ObservingDeviceIo& io = survey.Io();
    io.SetListener(&progress);
    IDEAccess ide(io);
    UpdateBusy = 1;
    // Only the target chip is updated, as in the window's command: for another the NVRAM
    // flag would be skipped and the update would claim a success it did not have.
    outcome.failure = {UpdateFailureReason::DeviceGone};
    if (target.chipType == kChipTypeTarget) {
        outcome.updated = UpdateBridge(ide, resources, survey.Ui(), path, target.chipType,
                                       outcome.failure, holder) != 0;
    }
    UpdateBusy = 0;
    io.SetListener(nullptr);
    progress.Finish();
    return outcome;
}

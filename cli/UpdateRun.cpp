/*
 * Shows the progress of a firmware update and runs that update. RunFirmwareUpdate hands the
 * UpdateProgress to UpdateBridge as its observer; the callbacks record the phase, attempt and
 * piece counts, and Show turns them into one bar on a terminal. Without a terminal Show does
 * nothing and the callbacks print plain lines instead. The text last drawn is kept in shown_,
 * which decides whether to redraw, how much old text to blank out and whether a line is still
 * open.
 */
#include "cli/UpdateRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "update/BridgeFamily.h"
#include "update/BridgeUpdate.h"
#include "update/FirmwareDownload.h"
#include "update/FirmwareImages.h"

namespace {

constexpr std::uint32_t kBarWidth = 30;
constexpr std::uint32_t kLineSteps = 4;  // plain lines at each quarter of a phase
constexpr std::uint32_t kPercent = 100;
constexpr std::uint32_t kFlagSteps = 1;  // the NVRAM flag counts as one step of the bar

const char* Ordinal(int attempt) {
    return attempt == 1 ? "first" : "second";
}

}  // namespace

void UpdateProgress::PhaseStarted(UpdatePhase phase, int attempt, std::uint32_t pieces) {
    phase_ = phase;
    started_ = true;
    attempt_ = attempt;
    pieces_ = pieces;
    done_ = 0;
    // Kept after the writing phase ends, because the bar positions of the later phases are offsets
    // from it.
    if (phase == UpdatePhase::Writing) {
        writeTotal_ = pieces;
    }
    if (!terminal_) {
        std::string line;
        switch (phase) {
            case UpdatePhase::Loader:
                line = "Writing the boot-ROM loader\n";
                break;
            case UpdatePhase::Writing:
                line = (attempt > 1 ? "Second attempt: writing " : "Writing ") +
                       std::to_string(pieces) + " pieces of firmware\n";
                break;
            case UpdatePhase::ReadingBack:
                line = "Reading back " + std::to_string(pieces) + " pieces to verify them\n";
                break;
            case UpdatePhase::SettingFlag:
                line = "Setting the NVRAM flag\n";
                break;
        }
        console_.Err(line);
    }
    Show();
}

void UpdateProgress::PieceDone(UpdatePhase phase, std::uint32_t piece, std::uint32_t pieces) {
    done_ = piece;
    // One plain line as each quarter of a phase's pieces is done.
    const bool counted = phase == UpdatePhase::Writing || phase == UpdatePhase::ReadingBack;
    // Integer division makes the quotient step up at each quarter: with 10 pieces, lines appear at
    // 3, 5, 8 and 10. With fewer than four pieces each one gets a line. The count must start at 1,
    // as piece - 1 is unsigned and would wrap at 0.
    if (!terminal_ && counted && pieces != 0 &&
        piece * kLineSteps / pieces != (piece - 1) * kLineSteps / pieces) {
        console_.Err("  " + std::to_string(piece) + " of " + std::to_string(pieces) + " pieces " +
                     (phase == UpdatePhase::Writing ? "written" : "verified") + "\n");
    }
    Show();
}

void UpdateProgress::AttemptFailed(int attempt, const UpdateFailure& failure) {
    if (attempt >= kUpdateAttempts) {
        return;  // the outcome says it
    }
    // Ends the open bar line so the message starts on its own line. Clearing shown_ makes the next
    // Show draw a fresh bar, even if its text is the same, with no blanks after it.
    if (terminal_ && shown_[0] != '\0') {
        console_.Err("\n");
        shown_ = {};
    }
    console_.Err(std::string("The ") + Ordinal(attempt) + " attempt failed (" +
                 DescribeUpdateFailure(failure) + "); trying once more.\n");
}

void UpdateProgress::Finished(const UpdateFailure& failure) {
    // Success moves the bar to its last step, which is 100%. After a failure the bar stays where
    // it stopped and only its line is ended.
    if (terminal_ && failure.reason == UpdateFailureReason::None && started_) {
        phase_ = UpdatePhase::SettingFlag;
        done_ = kFlagSteps;
        Show();
    }
    if (terminal_ && shown_[0] != '\0') {
        console_.Err("\n");
        shown_ = {};
    }
}

void UpdateProgress::Show() {
    if (!terminal_ || !started_) {
        return;
    }
    // Until the read-back says how many pieces it reads, it is taken to read as many as
    // were written.
    const std::uint32_t readTotal = phase_ == UpdatePhase::ReadingBack ? pieces_ : writeTotal_;
    // With 100 pieces the total is 201. Writing piece 50 gives 24% and 7 filled cells; reading
    // back piece 50 counts as 150, which gives 74% and 22 cells.
    const std::uint32_t total = writeTotal_ + readTotal + kFlagSteps;
    std::uint32_t done = 0;
    switch (phase_) {
        // The loader has no share in the total, so the bar stands at 0% here, also when a second
        // attempt starts over.
        case UpdatePhase::Loader:
            break;
        case UpdatePhase::Writing:
            done = done_;
            break;
        case UpdatePhase::ReadingBack:
            done = writeTotal_ + done_;
            break;
        case UpdatePhase::SettingFlag:
            done = writeTotal_ + readTotal + std::min(done_, kFlagSteps);
            break;
    }
    const std::uint32_t filled = total == 0 ? 0 : std::min(done * kBarWidth / total, kBarWidth);
    BarLine bar{};
    bar[0] = '\r';
    bar[1] = '[';
    std::fill_n(bar.begin() + 2, filled, '#');
    std::fill_n(bar.begin() + 2 + filled, kBarWidth - filled, '-');
    // The return, the bracket and the 30 cells take 32 of the 96 bytes. snprintf cuts the text to
    // the 64 left, terminator included, so the line always ends inside the array.
    char* const rest = bar.data() + 2 + kBarWidth;
    const std::size_t room = bar.size() - 2 - kBarWidth;
    const char* const attempt = attempt_ > 1 ? "second attempt, " : "";
    const unsigned percent = total == 0 ? 0u : done * kPercent / total;
    switch (phase_) {
        case UpdatePhase::Loader:
            (void)std::snprintf(rest, room, "] %u%%  %swriting the boot-ROM loader", percent,
                                attempt);
            break;
        case UpdatePhase::SettingFlag:
            (void)std::snprintf(rest, room, "] %u%%  %s%s", percent, attempt,
                                done_ >= kFlagSteps ? "NVRAM flag set" : "setting the NVRAM flag");
            break;
        case UpdatePhase::Writing:
        case UpdatePhase::ReadingBack: {
            const bool writing = phase_ == UpdatePhase::Writing;
            // Names the piece being moved, one past those done, and stays at the last piece once
            // all are done.
            const std::uint32_t piece = std::min(done_ + 1, pieces_);
            (void)std::snprintf(rest, room, "] %u%%  %s%s piece %u of %u", percent, attempt,
                                writing ? "writing" : "verifying", static_cast<unsigned>(piece),
                                static_cast<unsigned>(pieces_));
            break;
        }
    }
    const std::string_view line(bar.data());
    if (line == std::string_view(shown_.data())) {
        return;
    }
    // Blanks cover the end of a longer line drawn before.
    const std::size_t before = std::string_view(shown_.data()).size();
    console_.Err(line);
    // Both lengths include the leading return, so their difference is the visible tail. Going from
    // "99%  setting the NVRAM flag" to "100%  NVRAM flag set" needs 7 blanks.
    if (before > line.size()) {
        console_.Err(std::string(before - line.size(), ' '));
    }
    shown_ = bar;
}

UpdateOutcome RunFirmwareUpdate(Survey& survey, const DiskRow& target,
                                const ResourceStore& resources, UpdateProgress& progress,
                                DeviceHolder* holder) {
    UpdateOutcome outcome;
    // The device of the update, taken once, as the window's command takes it.
    char path[kInterfacePathSize] = {};
    // The array starts zeroed and its last byte is never copied over, so the path stays
    // terminated; a longer one is cut.
    std::memcpy(path, target.path.data(), std::min(target.path.size(), kInterfacePathSize - 1));

    IDEAccess ide(survey.Io());
    UpdateBusy = 1;
    // Only a family the tool updates, as in the window's command: for another the NVRAM flag
    // would be skipped and the update would claim a success it did not have.
    outcome.failure = {UpdateFailureReason::DeviceGone};
    // For an unknown chip type UpdateBridge is not called, and the outcome keeps its preset
    // values: not updated, with DeviceGone as the reason.
    if (FindBridgeFamily(target.chipType) != nullptr) {
        outcome.updated = UpdateBridge(ide, resources, survey.Ui(), path, target.chipType,
                                       outcome.failure, &progress, holder) != 0;
    }
    UpdateBusy = 0;
    return outcome;
}

// update --wait: after a successful update, waits a bounded time for the enclosure to go away
// and come back through the device events, then reads its version again. The new version is
// the only proof a person gets that the new firmware took.
#include "cli/CliCommands.h"

namespace {

constexpr std::uint32_t kWaitLimitMs = 180000;  // three minutes
constexpr std::uint32_t kTickMs = 1000;         // the countdown's step
constexpr std::uint32_t kSettleMs = 500;        // quiet time after an event, as the window waits
constexpr std::uint32_t kRescanMs = 5000;       // a look even without events, in case one is lost
constexpr std::uint32_t kMsPerSecond = 1000;
constexpr std::uint32_t kSecondsPerMinute = 60;

std::string Countdown(std::uint64_t leftMs) {
    const auto seconds = static_cast<std::uint32_t>((leftMs + kMsPerSecond - 1) / kMsPerSecond);
    const std::uint32_t rest = seconds % kSecondsPerMinute;
    return std::to_string(seconds / kSecondsPerMinute) + ":" + (rest < 10 ? "0" : "") +
           std::to_string(rest);
}

// The enclosure after a rescan, its version checked: the bridge at the same path, or else the
// only bridge listed.
const DiskRow* FindEnclosure(Survey& survey, const std::string& path) {
    const std::vector<DiskRow>& rows = survey.Run(VersionChecks::WhereAsked);
    if (const DiskRow* same = FindDisk(rows, path); same != nullptr && same->listedRow >= 0) {
        return &survey.Checked(*same);
    }
    const DiskRow* only = nullptr;
    for (const DiskRow& row : rows) {
        if (row.listedRow >= 0) {
            if (only != nullptr) {
                return nullptr;
            }
            only = &row;
        }
    }
    return only != nullptr ? &survey.Checked(*only) : nullptr;
}

class PowerCycleWait {
public:
    PowerCycleWait(CliContext& context, std::string path, bool listening)
        : context_(context), path_(std::move(path)), listening_(listening) {}

    ExitCode Run() {
        Clock& clock = context_.ports.clock;
        Say("Waiting up to " + Countdown(kWaitLimitMs) + " for the enclosure to be power-cycled" +
            (listening_ ? "" : " (device events cannot be followed here; looking every second)") +
            "...");
        const std::uint64_t deadline = clock.NowMs() + kWaitLimitMs;
        lastScan_ = clock.NowMs();
        while (clock.NowMs() < deadline) {
            ShowCountdown(deadline - clock.NowMs());
            if (!NextChange(deadline)) {
                continue;
            }
            const DiskRow* found = FindEnclosure(context_.survey, path_);
            if (found == nullptr || found->verdict == DiskVerdict::CannotOpen) {
                if (!gone_) {
                    Say("The enclosure went away.");
                }
                gone_ = true;
                continue;
            }
            const std::string version =
                found->version ? FormatFirmwareVersion(*found->version) : "an unknown version";
            if (found->verdict == DiskVerdict::UpToDate) {
                Outcome("The enclosure is back and runs " + version + ": the new firmware took.");
                return ExitCode::Success;
            }
            if (gone_ && found->verdict != DiskVerdict::VersionUnreadable) {
                Outcome("The enclosure is back but runs " + version + ", not " + TargetVersion() +
                        ": the new firmware did not take.");
                return ExitCode::Failure;
            }
        }
        Outcome(std::string(gone_ ? "The enclosure did not come back"
                                  : "The enclosure was not power-cycled") +
                " within " + Countdown(kWaitLimitMs) +
                ". The firmware was written and verified; power-cycle it and run 'list' to see its "
                "version.");
        return ExitCode::Failure;
    }

private:
    // Waits until a device change has settled (or, without events, a second has passed).
    // False when the wait ran out without a change.
    bool NextChange(std::uint64_t deadline) {
        Clock& clock = context_.ports.clock;
        const auto left = [&] {
            const std::uint64_t now = clock.NowMs();
            return static_cast<std::uint32_t>(now < deadline ? deadline - now : 0);
        };
        if (!listening_) {
            clock.SleepMs(std::min(kTickMs, left()));
            return true;
        }
        HotplugEvents& hotplug = context_.ports.hotplug;
        if (!hotplug.WaitForEvent(std::min(kTickMs, left()))) {
            if (clock.NowMs() - lastScan_ < kRescanMs) {
                return false;
            }
            lastScan_ = clock.NowMs();
            return true;
        }
        while (left() != 0 && hotplug.WaitForEvent(std::min(kSettleMs, left()))) {
        }
        lastScan_ = clock.NowMs();
        return true;
    }

    // On a terminal, the time left, redrawn in place on standard error.
    void ShowCountdown(std::uint64_t leftMs) {
        if (context_.ports.console.ErrorIsTerminal()) {
            context_.Say("\r" + Countdown(leftMs) + " left ");
            countdownShown_ = true;
        }
    }

    void EndCountdown() {
        if (countdownShown_) {
            context_.Say("\r");
            countdownShown_ = false;
        }
    }

    void Say(const std::string& line) {
        EndCountdown();
        context_.Say(line + "\n");
    }

    void Outcome(const std::string& line) {
        EndCountdown();
        context_.Outcome(line);
    }

    CliContext& context_;
    std::string path_;
    bool listening_;
    bool gone_ = false;
    bool countdownShown_ = false;
    std::uint64_t lastScan_ = 0;
};

}  // namespace

ExitCode WaitForPowerCycle(CliContext& context, const std::string& path, bool listening) {
    return PowerCycleWait(context, path, listening).Run();
}

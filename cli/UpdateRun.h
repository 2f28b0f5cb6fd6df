// One firmware update as the window's UPDATE command runs it (the download with its
// verification, then the NVRAM flag), with its progress shown on the console and the reason
// of a failure taken from the exchanges.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/CliPorts.h"
#include "cli/FailureReason.h"
#include "cli/ObservingDeviceIo.h"
#include "cli/Survey.h"

// Progress over the pieces written, the pieces read back and the NVRAM flag: a bar redrawn in
// place on a terminal, plain lines otherwise.
class UpdateProgress : public ExchangeListener {
public:
    // `image` is what the download writes, for finding where a read-back differs.
    UpdateProgress(Console& console, bool terminal, std::span<const std::uint8_t> image)
        : console_(console), terminal_(terminal), image_(image) {}

    void OnExchange(const ObservedExchange& exchange) override;
    void BeginNvram();
    // Ends the bar's line.
    void Finish();

    // Why the download failed, from what the bridge answered in its last attempt.
    UpdateFailure DownloadFailure() const;
    // Why the NVRAM step failed.
    UpdateFailure NvramFailure() const;

private:
    enum class Phase : std::uint8_t { None, Writing, ReadingBack, Nvram };
    void StartAttempt();
    void Enter(Phase phase);
    void CompareReadBack(const ObservedExchange& exchange);
    void Show();
    void PlainLine(bool pieceDone, std::uint32_t step, std::uint32_t steps, const char* what);

    Console& console_;
    bool terminal_;
    std::span<const std::uint8_t> image_;
    Phase phase_ = Phase::None;
    int attempts_ = 0;
    std::uint32_t writeTotal_ = 0;  // pieces of this attempt's download
    std::uint32_t readTotal_ = 0;   // pieces of its read-back
    std::uint32_t written_ = 0;
    std::uint32_t read_ = 0;
    std::uint32_t nvramSteps_ = 0;
    bool descriptorRead_ = false;
    bool lastOpenRefused_ = false;
    ObservedExchange lastFailed_;
    bool failed_ = false;
    std::uint32_t firstDifference_ = kUnknownPosition;
    std::string shown_;  // the bar or the last line written
};

struct UpdateOutcome {
    bool updated = false;
    UpdateFailure failure;
};

// The image this build carries, as its resource holds it, or empty; `failure` says why when
// it cannot be updated from.
std::span<const std::uint8_t> CarriedImage(const ResourceStore& resources, UpdateFailure& failure);

// Writes the carried image to the bridge of `target` and sets its NVRAM flag.
UpdateOutcome RunFirmwareUpdate(Survey& survey, const DiskReport& target,
                                const ResourceStore& resources, UpdateProgress& progress);

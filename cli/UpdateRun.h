// One firmware update as the window's UPDATE command runs it (the engine's UpdateBridge: the
// download with its verification, then the NVRAM flag), with the progress the engine reports
// shown on standard error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/CliPorts.h"
#include "cli/Survey.h"
#include "update/UpdateFailure.h"
#include "update/UpdateObserver.h"

// Progress over the pieces written, the pieces read back and the NVRAM flag: a bar redrawn in
// place on a terminal, plain lines otherwise.
class UpdateProgress : public UpdateObserver {
public:
    UpdateProgress(Console& console, bool terminal) : console_(console), terminal_(terminal) {}

    void PhaseStarted(UpdatePhase phase, int attempt, std::uint32_t pieces) override;
    void PieceDone(UpdatePhase phase, std::uint32_t piece, std::uint32_t pieces) override;
    void AttemptFailed(int attempt, const UpdateFailure& failure) override;
    // Ends the bar's line.
    void Finished(const UpdateFailure& failure) override;

private:
    void Show();

    Console& console_;
    bool terminal_;
    UpdatePhase phase_ = UpdatePhase::Writing;
    bool started_ = false;
    int attempt_ = 1;
    std::uint32_t pieces_ = 0;  // of the phase
    std::uint32_t done_ = 0;    // pieces of the phase moved
    std::uint32_t writeTotal_ = 0;
    static constexpr std::size_t kBarLineSize = 96;
    using BarLine = std::array<char, kBarLineSize>;
    BarLine shown_{};  // the bar last drawn, terminated
};

struct UpdateOutcome {
    bool updated = false;
    UpdateFailure failure;
};

// Writes the carried image to the bridge of `target` and sets its NVRAM flag, with the device
// held by `holder` (where there is one) from the first command to the last.
UpdateOutcome RunFirmwareUpdate(Survey& survey, const DiskRow& target,
                                const ResourceStore& resources, UpdateProgress& progress,
                                DeviceHolder* holder);

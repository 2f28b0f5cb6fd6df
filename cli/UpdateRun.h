// One firmware update as the window's UPDATE command runs it (the engine's UpdateBridge: the
// download with its verification, then the NVRAM flag), with its progress shown on the
// console from the exchanges that go by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/CliPorts.h"
#include "cli/ObservingDeviceIo.h"
#include "cli/Survey.h"
#include "update/UpdateFailure.h"

// Progress over the pieces written, the pieces read back and the NVRAM flag: a bar redrawn in
// place on a terminal, plain lines otherwise.
class UpdateProgress : public ExchangeListener {
public:
    UpdateProgress(Console& console, bool terminal) : console_(console), terminal_(terminal) {}

    void OnExchange(const ObservedExchange& exchange) override;
    // Ends the bar's line.
    void Finish();

private:
    enum class Phase : std::uint8_t { None, Writing, ReadingBack, Nvram };
    void StartAttempt();
    void Enter(Phase phase);
    void Show();
    void PlainLine(bool pieceDone, std::uint32_t step, std::uint32_t steps, const char* what);

    Console& console_;
    bool terminal_;
    Phase phase_ = Phase::None;
    int attempts_ = 0;
    std::uint32_t writeTotal_ = 0;  // pieces of this attempt's download
    std::uint32_t readTotal_ = 0;   // pieces of its read-back
    std::uint32_t written_ = 0;
    std::uint32_t read_ = 0;
    std::uint32_t nvramSteps_ = 0;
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
UpdateOutcome RunFirmwareUpdate(Survey& survey, const DiskReport& target,
                                const ResourceStore& resources, UpdateProgress& progress,
                                DeviceHolder* holder);

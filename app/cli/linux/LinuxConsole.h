// The command-line program's ports on Linux: standard streams and terminals, the monotonic
// clock, the reasons the SG_IO port gives for failed opens, and device events from the
// hotplug monitor (the held signals are in PosixSignalHold.h).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cli/CliPorts.h"
#include "linux/hotplug/UeventMonitor.h"
#include "linux/scsi/OpenFailureReport.h"

// The controlling terminal, opened anew for each question.
inline constexpr const char* kControllingTerminal = "/dev/tty";

class LinuxConsole : public Console {
public:
    void Out(std::string_view text) override;
    void Err(std::string_view text) override;
    bool ErrorIsTerminal() const override;
    bool OutputIsError() const override;
    // The process's controlling terminal (/dev/tty), or null where it has none.
    std::unique_ptr<Terminal> OpenTerminal() override;
};

class MonotonicClock : public Clock {
public:
    std::uint64_t NowMs() override;
    void SleepMs(std::uint32_t milliseconds) override;
};

// Output to a reader that has gone (`korvant-fwupdate-cli list | head -1`) fails quietly
// instead of ending the program, so that a run still finishes, writes the rest of its trace
// and exits with its own status. For the program's main, before it runs.
void IgnoreBrokenPipes();

// The SG_IO port's open failures, kept per path for the program's report instead of printed.
class RecordedOpenFailures : public OpenFailureReport, public OpenFailureReasons {
public:
    RecordedOpenFailures() : OpenFailureReport(nullptr) {}
    void OpenFailed(const char* interfacePath, int error) override;
    std::string ReasonFor(std::string_view interfacePath) const override;

private:
    std::map<std::string, std::string, std::less<>> reasons_;
};

// Device events from the kernel, waited for on the monitor's socket (no event loop).
class MonitorHotplugEvents : public HotplugEvents {
public:
    MonitorHotplugEvents();
    ~MonitorHotplugEvents() override;
    bool Start() override;
    bool WaitForEvent(std::uint32_t timeoutMs) override;

private:
    std::unique_ptr<UeventMonitor> monitor_;
};

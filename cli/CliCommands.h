// The commands of the command-line program, each over the same survey of the devices.
//
// What goes where: standard output carries what a script reads, `list`'s table or JSON
// document, and for `update` the line of its outcome (and, with --wait, the line of what the
// wait saw). Everything else goes to standard error: what is about to be written, progress, the
// countdown, notes and errors, and the outcome lines as well, so that either stream alone tells
// how the run ended and why. Where both streams are the same file or terminal, an outcome line
// is written once. The question before an update is asked on the terminal itself.
#pragma once

#include <string>

#include "cli/CliProgram.h"
#include "cli/CommandLine.h"
#include "cli/ExitCode.h"
#include "cli/Survey.h"
#include "update/BridgeFamily.h"

class TraceSession;

struct CliContext {
    // `io` and `disks` are the ports' own, or the tracing ones around them.
    CliContext(const CliPorts& p, const CliIdentity& id, DeviceIo& io, DiskInterfaces& disks)
        : ports(p), identity(id), survey(io, disks, p.resources, p.openFailures) {}

    const CliPorts& ports;
    const CliIdentity& identity;
    Survey survey;
    TraceSession* trace = nullptr;  // the run's trace, if it has one

    // Writes out the trace so far, before the program waits for a person or for the
    // enclosure: a signal that ends the run while it waits leaves the trace whole up to it.
    void SaveTrace() const;

    // "<program>: <text>\n" on standard error.
    void Error(const std::string& text) const;
    // `text` for the person, on standard error as it stands.
    void Say(const std::string& text) const;
    // One line of the run's outcome, on both streams (once where they are the same).
    void Outcome(const std::string& line) const;
    // The boxes the core opened during the survey, as notes on standard error.
    void ReportNotes() const;
};

ExitCode RunList(CliContext& context, bool json);
ExitCode RunUpdate(CliContext& context, const CliOptions& options);
// After a successful update: waits for the enclosure at `path` to be power-cycled and reads
// its version again.
ExitCode WaitForPowerCycle(CliContext& context, const std::string& path, bool listening);

// The version the update installs, as the version check prints it.
inline std::string TargetVersion() {
    return FormatFirmwareVersion(kKvb760Family.targetVersion);
}

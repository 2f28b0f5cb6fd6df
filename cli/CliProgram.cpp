/*
 * Takes one command line from parsing to exit code, with the context's helpers writing through the
 * given console. The order of the steps matters: usage errors, help and version return before the
 * instance lock is tried, the lock comes before the trace file, and the trace file before the
 * context that holds the device ports. With tracing on, the commands run over the trace's ports in
 * place of the plain ones and need no change. The trace is finished once the command has returned.
 */
#include "cli/CliProgram.h"

#include "cli/CarriedTraceImage.h"
#include "cli/CliCommands.h"
#include "cli/CliText.h"
#include "lock/StartupLock.h"
#include "trace/TraceSession.h"
#include "update/ImageFileStore.h"

void CliContext::Error(const std::string& text) const {
    ports.console.Err(std::string(identity.programName) + ": " + text + "\n");
}

void CliContext::Say(const std::string& text) const {
    ports.console.Err(text);
}

void CliContext::Outcome(const std::string& line) const {
    ports.console.Err(line + "\n");
    if (!ports.console.OutputIsError()) {
        ports.console.Out(line + "\n");
    }
}

void CliContext::SaveTrace() const {
    // Does nothing in a run without --trace, so the commands can call it before any wait without
    // asking first.
    if (trace != nullptr) {
        trace->Flush();
    }
}

void CliContext::ReportNotes() const {
    for (const std::string& note : survey.Notes()) {
        Error("note: the bridge's answer raised \"" + note + "\"");
    }
}

int RunCli(std::span<const std::string_view> arguments, const CliPorts& ports,
           const CliIdentity& identity) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    Console& console = ports.console;
    if (!parsed.ok) {
        console.Err(std::string(identity.programName) + ": " + parsed.error + "\n" +
                    UsageText(identity) + "Try '" + std::string(identity.programName) +
                    " --help' for more.\n");
        return ToInt(ExitCode::Usage);
    }
    const CliOptions& options = parsed.options;
    if (options.command == CliCommand::Help) {
        console.Out(HelpText(identity));
        return ToInt(ExitCode::Success);
    }
    if (options.command == CliCommand::Version) {
        console.Out(std::string(identity.programName) + " " + std::string(identity.version) + "\n");
        return ToInt(ExitCode::Success);
    }

    // Nothing is sent to a device while another instance of the tool holds them.
    const std::string program(identity.programName);
    const LockAttempt lock = ports.lock.Acquire(program);
    if (lock.outcome == LockOutcome::HeldByOther) {
        console.Err(program + ": " + LockHeldText(lock.holder) +
                    "\nNothing was sent to any device.\n");
        return ToInt(ExitCode::OtherInstance);
    }
    // Unlike a lock held by another instance, this does not end the run: the note is printed and
    // the command goes on unlocked.
    if (lock.outcome == LockOutcome::Unavailable) {
        console.Err(program + ": note: the one-instance lock cannot be set up (" + lock.error +
                    "); nothing keeps another instance off the devices\n");
    }

    // A trace that cannot be created is refused before any device is touched.
    // The firmware bytes it would hold are written as references to the image the update
    // writes (the one named with --image, else the carried one): a trace can be handed on
    // without them.
    std::unique_ptr<TraceSession> trace;
    std::optional<TraceImage> image;
    if (!options.trace.empty()) {
        std::string error;
        // The references have to match the bytes this run would write, so a named file is read
        // through a store that puts it in place of the carried image. Without a file reader the
        // carried image is taken.
        if (!options.image.empty() && ports.imageFiles != nullptr) {
            image = CarriedTraceImage(ImageFileStore(ports.resources, *ports.imageFiles,
                                                     options.image, ImageFileUse::Instead));
        } else {
            image = CarriedTraceImage(ports.resources);
        }
        // An image that could not be loaded or digested does not stop the trace: Open then gets
        // null for it. A trace that fails to open does end the run, with the exit code of a usage
        // error.
        trace = TraceSession::Open(
            ports.traceOpener, options.trace,
            options.replaceTrace ? ExistingTrace::Replace : ExistingTrace::Refuse,
            {program, std::string(identity.version)}, image ? &*image : nullptr, ports.io,
            ports.disks, error);
        if (!trace) {
            console.Err(program + ": cannot write the trace: " + error +
                        "; nothing was sent to any device\n");
            return ToInt(ExitCode::Usage);
        }
    }
    ExitCode code = ExitCode::Success;
    {
        // The inner block ends the context, whose survey refers to the trace's ports, before
        // Finish is called on the trace.
        CliContext context(ports, identity, trace ? trace->Io() : ports.io,
                           trace ? trace->Disks() : ports.disks);
        context.trace = trace.get();
        code = options.command == CliCommand::List ? RunList(context, options.json)
                                                   : RunUpdate(context, options);
    }
    std::string error;
    // A trace that fails at its end costs a message only: the exit code still tells how the
    // command went.
    if (trace && !trace->Finish(error)) {
        console.Err(program + ": the trace " + options.trace + " is incomplete: " + error + "\n");
    } else if (trace) {
        if (const std::string written =
                TraceWrittenText(options.trace, trace->Target(), options.command);
            !written.empty()) {
            console.Err(program + ": " + written + "\n");
        }
    }
    return ToInt(code);
}

#include "cli/CliProgram.h"

#include "cli/CliCommands.h"
#include "cli/CliText.h"

void CliContext::Error(const std::string& text) const {
    ports.console.Err(std::string(identity.programName) + ": " + text + "\n");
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
    std::string holder;
    if (!ports.lock.Acquire(holder)) {
        console.Err(std::string(identity.programName) + ": " +
                    (holder.empty() ? std::string("another instance of the tool") : holder) +
                    " is running; nothing was sent to any device\n");
        return ToInt(ExitCode::OtherInstance);
    }
    CliContext context(ports, identity);
    const ExitCode code = options.command == CliCommand::List ? RunList(context, options.json)
                                                              : RunUpdate(context, options);
    return ToInt(code);
}

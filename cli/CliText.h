// The texts of the command-line program that more than one command prints.
#pragma once

#include <string>
#include <string_view>

#include "cli/CliProgram.h"
#include "cli/CommandLine.h"
#include "trace/TraceFileOpener.h"

std::string UsageText(const CliIdentity& identity);
std::string HelpText(const CliIdentity& identity);
// The exit codes and their meanings as --help lists them.
std::string ExitCodesText();

// The line that says a trace was written and what it holds, which a person may not want to
// hand on unread: "trace written to run.jsonl (mode 0600): it holds the INQUIRY data ...".
// Empty for the null device, which keeps nothing.
std::string TraceWrittenText(const std::string& path, const TraceTarget& target,
                             CliCommand command);

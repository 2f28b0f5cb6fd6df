// The command line of the command-line program: a command and its options.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class CliCommand : std::uint8_t { None, Help, Version, List, Update };

struct CliOptions {
    CliCommand command = CliCommand::None;
    bool json = false;          // list: one JSON document
    bool yes = false;           // update: no question (--yes, -y, --assume-yes)
    bool wait = false;          // update: wait for the power cycle and read the version again
    std::string device;         // update: the interface path named, empty when none
    std::string trace;          // the file every exchange is traced to, empty when none
    bool replaceTrace = false;  // an existing file at `trace` is replaced, not refused
    std::string image;          // update: the image file to write in place of the carried one
};

struct ParsedCommandLine {
    bool ok = false;
    CliOptions options;
    std::string error;  // what is wrong with the command line, when not ok
};

// The arguments after the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments);

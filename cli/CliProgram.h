// The command-line program over a given set of ports: the Linux and Windows mains hand it the
// platform's ports, the tests the simulated ones.
#pragma once

#include <span>
#include <string_view>

#include "cli/CliPorts.h"

struct CliIdentity {
    std::string_view programName;  // as the usage text names it
    std::string_view version;
};

// Runs the command line `arguments` (without the program name); returns the exit code.
int RunCli(std::span<const std::string_view> arguments, const CliPorts& ports,
           const CliIdentity& identity);

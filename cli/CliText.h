// The texts of the command-line program that more than one command prints.
#pragma once

#include <string>
#include <string_view>

#include "cli/CliProgram.h"

std::string UsageText(const CliIdentity& identity);
std::string HelpText(const CliIdentity& identity);

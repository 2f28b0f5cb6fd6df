// The command line: every command and option, and each kind of bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "support/CaseName.h"

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string_view> arguments;
    CliCommand command;  // None: the line is refused
    const char* device = "";
    bool json = false;
    bool yes = false;
    bool wait = false;
    const char* error = "";  // part of the refusal's message
    const char* trace = "";
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, ParsesOrRefuses) {
    const LineCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    if (c.command == CliCommand::None) {
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        return;
    }
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, c.command);
    EXPECT_EQ(parsed.options.device, c.device);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_EQ(parsed.options.yes, c.yes);
    EXPECT_EQ(parsed.options.wait, c.wait);
    EXPECT_EQ(parsed.options.trace, c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        LineCase{"List", {"list"}, CliCommand::List},
        LineCase{"ListJson", {"list", "--json"}, CliCommand::List, "", true},
        LineCase{"OptionBeforeCommand", {"--json", "list"}, CliCommand::List, "", true},
        LineCase{"Update", {"update"}, CliCommand::Update},
        LineCase{"UpdateAll",
                 {"update", "--device", "usbstor#/dev/sg2", "--yes", "--wait"},
                 CliCommand::Update,
                 "usbstor#/dev/sg2",
                 false,
                 true,
                 true},
        LineCase{
            "DeviceWithEquals", {"update", "--device=/dev/sg2"}, CliCommand::Update, "/dev/sg2"},
        LineCase{"ListTraced",
                 {"list", "--trace", "run.jsonl"},
                 CliCommand::List,
                 "",
                 false,
                 false,
                 false,
                 "",
                 "run.jsonl"},
        LineCase{"UpdateTraced",
                 {"--trace=run.jsonl", "update", "--yes"},
                 CliCommand::Update,
                 "",
                 false,
                 true,
                 false,
                 "",
                 "run.jsonl"},
        LineCase{"MissingTraceFile",
                 {"update", "--trace"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "'--trace' needs a file name"},
        LineCase{"TraceTwice",
                 {"list", "--trace=a", "--trace=b"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "given twice"},
        LineCase{"Help", {"--help"}, CliCommand::Help},
        LineCase{"ShortHelp", {"-h"}, CliCommand::Help},
        LineCase{"HelpAfterCommand", {"update", "--help"}, CliCommand::Help},
        LineCase{"Version", {"--version"}, CliCommand::Version},
        LineCase{"ShortVersion", {"-V"}, CliCommand::Version},
        LineCase{"Nothing", {}, CliCommand::None, "", false, false, false, "no command"},
        LineCase{"UnknownCommand",
                 {"flash"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "unknown command 'flash'"},
        LineCase{"UnknownOption",
                 {"list", "--all"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "unknown option '--all'"},
        LineCase{"MissingDevicePath",
                 {"update", "--device"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "needs a device path"},
        LineCase{"DevicePathIsAnOption",
                 {"update", "--device", "--yes"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "needs a device path"},
        LineCase{"EmptyDevicePath",
                 {"update", "--device="},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "needs a device path"},
        LineCase{"DeviceTwice",
                 {"update", "--device", "a", "--device", "b"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "given twice"},
        LineCase{"JsonOnUpdate",
                 {"update", "--json"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "'--json' belongs to list"},
        LineCase{"YesOnList",
                 {"list", "--yes"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "'--yes' belongs to update"},
        LineCase{"DeviceOnList",
                 {"list", "--device", "x"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "'--device' belongs to update"},
        LineCase{"TwoCommands",
                 {"list", "update"},
                 CliCommand::None,
                 "",
                 false,
                 false,
                 false,
                 "unexpected argument 'update'"}),
    CaseName());

}  // namespace

// The command line: every command and option, and each kind of bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "support/CaseName.h"

namespace {

// One command line and what parsing it must give. A row names only the fields that differ from the
// defaults, and the test compares all of them, so each accepted row also checks that the options
// it leaves out stay unset. The List row, for example, also expects no device, no JSON and no
// trace. Designated initialisers must follow the order of declaration here, so moving a field
// means reordering the rows that name it.
struct LineCase {
    const char* name;
    // Holds what follows the program name. The views point at string literals, which outlive the
    // tests.
    std::vector<std::string_view> arguments;
    // An accepted line must state its command: a row that forgets it is tested as a refusal.
    CliCommand command = CliCommand::None;  // None: the line is refused
    const char* device = "";
    bool json = false;
    bool yes = false;
    bool wait = false;
    // Matched anywhere in the message, so one text can serve several options: "given twice" covers
    // both a repeated '--trace' and a repeated '--device'. Left empty, it would match any message.
    const char* error = "";  // part of the refusal's message
    const char* trace = "";
    bool replaceTrace = false;
    const char* image = "";
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

// Each row takes one of two ways: a refusal is judged by its message alone, an accepted line by
// every option.
TEST_P(CommandLine, ParsesOrRefuses) {
    const LineCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // Returns before the options are compared, so a refused line may leave them in any state.
    if (c.command == CliCommand::None) {
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        return;
    }
    // Stops the case here on a refusal, since the comparisons below would only add noise to the
    // parser's message. They use EXPECT, so one run shows every option that differs.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, c.command);
    EXPECT_EQ(parsed.options.device, c.device);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_EQ(parsed.options.yes, c.yes);
    EXPECT_EQ(parsed.options.wait, c.wait);
    EXPECT_EQ(parsed.options.trace, c.trace);
    EXPECT_EQ(parsed.options.replaceTrace, c.replaceTrace);
    EXPECT_EQ(parsed.options.image, c.image);
}

// The rows come in groups that pin down one rule each. Options may stand before or after the
// command, and a value may follow as its own argument or after an equals sign. A following option
// is not taken as a value: in "--device --yes" the path counts as missing. Help wins over a
// command given before it, and an option that belongs to the other command is refused by name. The
// last argument generates the test names, which googletest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        LineCase{.name = "List", .arguments = {"list"}, .command = CliCommand::List},
        LineCase{.name = "ListJson",
                 .arguments = {"list", "--json"},
                 .command = CliCommand::List,
                 .json = true},
        LineCase{.name = "OptionBeforeCommand",
                 .arguments = {"--json", "list"},
                 .command = CliCommand::List,
                 .json = true},
        LineCase{.name = "Update", .arguments = {"update"}, .command = CliCommand::Update},
        LineCase{.name = "UpdateAll",
                 .arguments = {"update", "--device", "usbstor#/dev/sg2", "--yes", "--wait"},
                 .command = CliCommand::Update,
                 .device = "usbstor#/dev/sg2",
                 .yes = true,
                 .wait = true},
        LineCase{.name = "YesShort",
                 .arguments = {"update", "-y"},
                 .command = CliCommand::Update,
                 .yes = true},
        LineCase{.name = "AssumeYes",
                 .arguments = {"update", "--assume-yes"},
                 .command = CliCommand::Update,
                 .yes = true},
        LineCase{.name = "DeviceWithEquals",
                 .arguments = {"update", "--device=/dev/sg2"},
                 .command = CliCommand::Update,
                 .device = "/dev/sg2"},
        LineCase{.name = "ListTraced",
                 .arguments = {"list", "--trace", "run.jsonl"},
                 .command = CliCommand::List,
                 .trace = "run.jsonl"},
        LineCase{.name = "UpdateTraced",
                 .arguments = {"--trace=run.jsonl", "update", "--yes"},
                 .command = CliCommand::Update,
                 .yes = true,
                 .trace = "run.jsonl"},
        LineCase{.name = "TraceReplaced",
                 .arguments = {"list", "--replace-trace", "--trace", "run.jsonl"},
                 .command = CliCommand::List,
                 .trace = "run.jsonl",
                 .replaceTrace = true},
        LineCase{.name = "ReplaceWithoutTrace",
                 .arguments = {"update", "--replace-trace"},
                 .error = "'--replace-trace' goes with '--trace'"},
        LineCase{.name = "MissingTraceFile",
                 .arguments = {"update", "--trace"},
                 .error = "'--trace' needs a file name"},
        LineCase{.name = "TraceTwice",
                 .arguments = {"list", "--trace=a", "--trace=b"},
                 .error = "given twice"},
        LineCase{.name = "Help", .arguments = {"--help"}, .command = CliCommand::Help},
        LineCase{.name = "ShortHelp", .arguments = {"-h"}, .command = CliCommand::Help},
        LineCase{.name = "HelpAfterCommand",
                 .arguments = {"update", "--help"},
                 .command = CliCommand::Help},
        LineCase{.name = "Version", .arguments = {"--version"}, .command = CliCommand::Version},
        LineCase{.name = "ShortVersion", .arguments = {"-V"}, .command = CliCommand::Version},
        LineCase{.name = "Nothing", .arguments = {}, .error = "no command"},
        LineCase{
            .name = "UnknownCommand", .arguments = {"flash"}, .error = "unknown command 'flash'"},
        LineCase{.name = "UnknownOption",
                 .arguments = {"list", "--all"},
                 .error = "unknown option '--all'"},
        LineCase{.name = "MissingDevicePath",
                 .arguments = {"update", "--device"},
                 .error = "needs a device path"},
        LineCase{.name = "DevicePathIsAnOption",
                 .arguments = {"update", "--device", "--yes"},
                 .error = "needs a device path"},
        LineCase{.name = "EmptyDevicePath",
                 .arguments = {"update", "--device="},
                 .error = "needs a device path"},
        LineCase{.name = "DeviceTwice",
                 .arguments = {"update", "--device", "a", "--device", "b"},
                 .error = "given twice"},
        LineCase{.name = "JsonOnUpdate",
                 .arguments = {"update", "--json"},
                 .error = "'--json' belongs to list"},
        LineCase{.name = "YesOnList",
                 .arguments = {"list", "--yes"},
                 .error = "'--yes' belongs to update"},
        LineCase{.name = "DeviceOnList",
                 .arguments = {"list", "--device", "x"},
                 .error = "'--device' belongs to update"},
        LineCase{.name = "UpdateWithImage",
                 .arguments = {"update", "--image", "kvb760.bin"},
                 .command = CliCommand::Update,
                 .image = "kvb760.bin"},
        LineCase{.name = "ImageWithEquals",
                 .arguments = {"update", "--image=/tmp/kvb760.bin"},
                 .command = CliCommand::Update,
                 .image = "/tmp/kvb760.bin"},
        LineCase{.name = "ImageWithoutFile",
                 .arguments = {"update", "--image"},
                 .error = "'--image' needs an image file"},
        LineCase{.name = "ImageOnList",
                 .arguments = {"list", "--image", "x"},
                 .error = "'--image' belongs to update"},
        LineCase{.name = "TwoCommands",
                 .arguments = {"list", "update"},
                 .error = "unexpected argument 'update'"}),
    CaseName());

}  // namespace

/*
 * Turns the arguments into a command with its options, or into one error message. A single pass
 * matches each argument against two tables that map an option's name to a member of CliOptions.
 * Options are checked against the command only after that pass, so an option may stand before the
 * command it belongs to. The first error ends the parsing, and the result then holds the options
 * read so far with ok still false.
 */
#include "cli/CommandLine.h"

#include <cstdint>

namespace {

constexpr std::string_view kDeviceOption = "--device";
constexpr std::string_view kTraceOption = "--trace";
constexpr std::string_view kReplaceTraceOption = "--replace-trace";

// Options taken by every command, and those of one command only.
enum class Scope : std::uint8_t { Any, List, Update };

// Options that take a value, as "--name VALUE" or "--name=VALUE".
struct Valued {
    std::string_view name;
    Scope scope;
    std::string CliOptions::*field;
    const char* what;  // what the value is, for the message when it is missing
};
constexpr Valued kValued[] = {
    {kDeviceOption, Scope::Update, &CliOptions::device, "a device path (as list shows it)"},
    {kTraceOption, Scope::Any, &CliOptions::trace, "a file name"},
    {"--image", Scope::Update, &CliOptions::image, "an image file"},
};

struct Flag {
    std::string_view name;
    Scope scope;
    bool CliOptions::*field;
};
// Spellings of one option share a field. The scope check walks the rows in order and names the
// first one with that field, so "list -y" answers "'--yes' belongs to update".
constexpr Flag kFlags[] = {
    {"--json", Scope::List, &CliOptions::json},
    {"--yes", Scope::Update, &CliOptions::yes},
    {"-y", Scope::Update, &CliOptions::yes},
    {"--assume-yes", Scope::Update, &CliOptions::yes},
    {"--wait", Scope::Update, &CliOptions::wait},
    {kReplaceTraceOption, Scope::Any, &CliOptions::replaceTrace},
};

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}

// The command an option of one command belongs to.
const char* CommandOf(Scope scope) {
    // Any never gets here: it is in scope for both commands, and only an option out of scope is
    // reported.
    return scope == Scope::List ? "list" : "update";
}

bool InScope(Scope scope, CliCommand command) {
    return scope == Scope::Any || (scope == Scope::List && command == CliCommand::List) ||
           (scope == Scope::Update && command == CliCommand::Update);
}

class Parser {
public:
    // The span is not copied, so the arguments must outlive Run; the values taken are copied into
    // the result's strings.
    explicit Parser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

    ParsedCommandLine Run() {
        // index_ is a member because TakeValue moves it on when the value is the next argument,
        // which this loop then skips.
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            if (!Take(arguments_[index_])) {
                return result_;
            }
            // --help and --version answer at once, whatever follows.
            if (result_.options.command == CliCommand::Help ||
                result_.options.command == CliCommand::Version) {
                break;
            }
        }
        const CliOptions& options = result_.options;
        if (options.command == CliCommand::None) {
            return Fail("no command given (list or update)");
        }
        // Help and version skip these checks, so "--json --help" is still answered with ok set.
        if (options.command == CliCommand::List || options.command == CliCommand::Update) {
            for (const Flag& flag : kFlags) {
                if (options.*flag.field && !InScope(flag.scope, options.command)) {
                    return Fail(Quoted(flag.name) + " belongs to " + CommandOf(flag.scope));
                }
            }
            for (const Valued& valued : kValued) {
                if (!(options.*valued.field).empty() && !InScope(valued.scope, options.command)) {
                    return Fail(Quoted(valued.name) + " belongs to " + CommandOf(valued.scope));
                }
            }
            if (options.replaceTrace && options.trace.empty()) {
                return Fail(Quoted(kReplaceTraceOption) + " goes with " + Quoted(kTraceOption));
            }
        }
        result_.ok = true;
        return result_;
    }

private:
    bool Take(std::string_view argument) {
        CliOptions& options = result_.options;
        if (argument == "--help" || argument == "-h") {
            options.command = CliCommand::Help;
            return true;
        }
        if (argument == "--version" || argument == "-V") {
            options.command = CliCommand::Version;
            return true;
        }
        // An empty argument lands here too and is refused by TakeCommand; a lone "-" is looked up
        // as an option.
        if (!argument.starts_with("-")) {
            return TakeCommand(argument);
        }
        for (const Valued& valued : kValued) {
            // The character after the name must be '=', so "--tracefile" does not pass for
            // --trace. The index is in range: an argument that starts with the name but is not
            // equal to it is longer.
            if (argument == valued.name ||
                (argument.starts_with(valued.name) && argument[valued.name.size()] == '=')) {
                return TakeValue(valued, argument);
            }
        }
        for (const Flag& flag : kFlags) {
            if (argument == flag.name) {
                options.*flag.field = true;
                return true;
            }
        }
        return FailBool("unknown option " + Quoted(argument));
    }

    bool TakeCommand(std::string_view argument) {
        CliOptions& options = result_.options;
        if (options.command != CliCommand::None) {
            return FailBool("unexpected argument " + Quoted(argument));
        }
        if (argument == "list") {
            options.command = CliCommand::List;
        } else if (argument == "update") {
            options.command = CliCommand::Update;
        } else {
            return FailBool("unknown command " + Quoted(argument) + " (list or update)");
        }
        return true;
    }

    bool TakeValue(const Valued& valued, std::string_view argument) {
        std::string& field = result_.options.*valued.field;
        // A value is never stored empty, so a filled field proves an earlier occurrence, even one
        // with the same value.
        if (!field.empty()) {
            return FailBool(Quoted(valued.name) + " given twice");
        }
        // Stays empty for "--device=", for an option at the very end and for one followed by
        // another option; all three are refused below. A value that starts with a dash therefore
        // needs the "=" form.
        std::string_view value;
        // Longer than the name means the "=" form: "--trace=a.txt" is cut at 7 + 1 and leaves
        // "a.txt".
        if (argument.size() > valued.name.size()) {
            value = argument.substr(valued.name.size() + 1);
        } else if (index_ + 1 < arguments_.size() && !arguments_[index_ + 1].starts_with("-")) {
            value = arguments_[++index_];
        }
        if (value.empty()) {
            return FailBool(Quoted(valued.name) + " needs " + valued.what);
        }
        field = value;
        return true;
    }

    ParsedCommandLine Fail(std::string error) {
        FailBool(std::move(error));
        return result_;
    }
    bool FailBool(std::string error) {
        result_.ok = false;
        result_.error = std::move(error);
        return false;
    }

    std::span<const std::string_view> arguments_;
    std::size_t index_ = 0;
    ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
    return Parser(arguments).Run();
}

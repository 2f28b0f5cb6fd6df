/*
 * Builds the program's longer texts as whole strings and prints none of them, so the caller
 * chooses the stream. The help text takes in the usage text and the exit code list, and that list
 * is made from the kExitCodes table, one wrapped entry per row. The rest of the help is broken
 * into lines by hand, so an edit there has to keep the columns itself. The line about a written
 * trace stands apart and depends on what the trace went to and which command ran.
 */
#include "cli/CliText.h"

#include <cstdio>

#include "cli/ExitCode.h"

namespace {

constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kExitCodeIndent = 5;  // "  0  " before each meaning

// `text` broken at blanks into lines of at most kHelpWidth, the first after `first` and the
// rest indented by `indent` blanks.
std::string Wrapped(std::string_view first, std::string_view text, std::size_t indent) {
    std::string out(first);
    std::size_t column = out.size();
    // True while no word stands on the current line. It starts true although `first` is already
    // there, so no blank is added after `first`, which must bring its own spacing. It also keeps a
    // word too long for any line from causing a break: such a word is put down whole and runs past
    // the width.
    bool lineStart = true;
    while (!text.empty()) {
        // Without a further blank, find gives npos: substr then takes the whole rest as the last
        // word, and the empty view ends the loop.
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        // The 1 is the blank that would join the word to the line. At column 70 a word of 8 makes
        // 79 and still fits, while a word of 9 makes 80 and goes to the next line, where counting
        // restarts at the indent.
        if (!lineStart && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        // Two blanks in a row give an empty word, which still gets its joining blank, so double
        // spacing inside a line is kept.
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out + "\n";
}

}  // namespace

// Ends with a line end, so RunCli can put its "Try" line straight after it, and HelpText its next
// section.
std::string UsageText(const CliIdentity& identity) {
    const std::string name(identity.programName);
    // update's options go on under its first one.
    const std::string updateIndent(std::string_view("        update ").size() + name.size(), ' ');
    // The seven blanks are as wide as "usage: ", which lines up the program names. The indent of
    // update's second line is 15 plus the length of the name: 19 for a name of four letters, right
    // under "[--device".
    return "usage: " + name + " list [--json] [--trace FILE [--replace-trace]]\n" +  //
           "       " + name + " update [--device PATH] [--image FILE] [-y|--yes] [--wait]\n" +
           updateIndent + "[--trace FILE [--replace-trace]]\n" +  //
           "       " + name + " --help | --version\n";
}

std::string ExitCodesText() {
    std::string text;
    for (const ExitCodeMeaning& row : kExitCodes) {
        const std::string code = "  " + std::to_string(ToInt(row.code));
        // Pads the code to the indent: "  0" is 3 wide and gets 2 blanks, "  10" gets 1. A code
        // may have three characters at most, and with three no blank is left before the meaning. A
        // longer one would make the unsigned subtraction wrap round to a huge count.
        text += Wrapped(code + std::string(kExitCodeIndent - code.size(), ' '), row.meaning,
                        kExitCodeIndent);
    }
    return text;
}

std::string HelpText(const CliIdentity& identity) {
    return "Updates the firmware of the Korvant KVB760 USB-to-NVMe bridge in the Tolvi R9 M.2 "
           "SSD enclosure.\n\n" +
           UsageText(identity) +
           "\n"
           "Commands:\n"
           "  list            one line per disk looked at: interface path, label, bridge family\n"
           "                  (ChipType and chip number), firmware version and status\n"
           "  update          writes the firmware this program carries to the one enclosure\n"
           "                  attached (or the one named), verifies it and sets its NVRAM flag\n"
           "\n"
           "Options:\n"
           "  --json          list: print one JSON document\n"
           "  --device PATH   update: the enclosure's interface path, as list shows it (or its\n"
           "                  device node when that names one disk only)\n"
           "  --image FILE    update: write the image in FILE instead, which must have the\n"
           "                  SHA-256 this program was built for\n"
           "  -y, --yes, --assume-yes\n"
           "                  update: do not ask first (needed without a terminal)\n"
           "  --wait          update: after a success, wait up to 3 minutes for the enclosure\n"
           "                  to be power-cycled and read its version again\n"
           "  --trace FILE    record every exchange with the devices in FILE (JSON Lines): a new\n"
           "                  file (mode 0600), a pipe or the null device, never a link; run as\n"
           "                  root through sudo or pkexec, the file is created with the user's\n"
           "                  rights. It holds the INQUIRY data of every disk probed, the\n"
           "                  bridge's information block and NVRAM, and the firmware image as\n"
           "                  written and read back\n"
           "  --replace-trace replace the file of --trace when it exists (refused without it)\n"
           "  -h, --help      this text\n"
           "  -V, --version   the program's version\n"
           "\n"
           "Output:\n"
           "  Standard output carries list's table or JSON document, and update's outcome:\n"
           "  one line (a second after --wait). Standard error carries everything else, the\n"
           "  outcome too: what is about to be written, progress (a bar on a terminal, plain\n"
           "  lines otherwise), the --wait countdown, notes and errors. Where both are the\n"
           "  same file or terminal, the outcome is written once. update asks on the terminal\n"
           "  itself, whatever the streams are, and refuses without one unless given --yes.\n"
           "\n"
           "Exit codes:\n" +
           ExitCodesText() +
           "\n"
           "Ctrl-C or a hang-up during the update is held until the update has ended.\n"
           "On Windows, logging off and shutting down are refused while the firmware is written;\n"
           "a console window closed meanwhile does not stop the update at once, but Windows ends\n"
           "the program about 5 seconds later, part-way: keep the window open until the update\n"
           "has ended, or run the update again before you unplug the enclosure.\n";
}

std::string TraceWrittenText(const std::string& path, const TraceTarget& target,
                             CliCommand command) {
    std::string where;
    if (target.kind == TraceTargetKind::Pipe) {
        where = "the pipe " + path;
    } else if (target.kind == TraceTargetKind::File) {
        where = path;
        // The mode is optional: without it the path stands alone.
        if (target.mode) {
            // Room for seven octal digits: the fixed text takes 8 characters and the end mark 1.
            // The usual four digits, as in " (mode 0600)", need 13 in all, and snprintf would cut
            // anything longer rather than overrun.
            char mode[16] = "";
            (void)std::snprintf(mode, sizeof mode, " (mode %04o)", *target.mode);
            where += mode;
        }
    } else {
        // Covers every kind but pipe and file. RunCli takes the empty text as a sign to print
        // nothing.
        return {};
    }
    // What the trace holds goes by the command, not by what was recorded: an update that stopped
    // early gets the same words as a complete one.
    const char* holds = command == CliCommand::Update
                            ? "the INQUIRY data of every disk probed, the bridge's information "
                              "block and NVRAM, and of the firmware only the bytes read back that "
                              "differ from the image written"
                            : "the INQUIRY data of every disk probed and the bridge's "
                              "information block";
    return "trace written to " + where + ": it holds " + holds;
}

/*
 * Decides whether a trace may go to what a path names, and forms the messages for paths that are
 * turned down. The decision has two stages: NamesWindowsDevice judges a path by its text alone, so
 * it can be asked before anything is opened, and ActionForTraceTarget judges the kind of target
 * found on the opened handle. The functions keep no state and open nothing themselves. Refusals
 * share the wording of TraceRefusal, while a failed creation gets a sentence of its own.
 */
#include "trace/TraceTarget.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The sizes are compared first, so std::equal, which is given no end for `b`, cannot read past it.
// The casts are needed because std::tolower is undefined for negative values other than EOF, and a
// byte of 0x80 or above is negative where char is signed.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const char* Refusal(TraceTargetKind kind) {
    switch (kind) {
        case TraceTargetKind::File:
            return "it exists (give --replace-trace to replace it)";
        case TraceTargetKind::Directory:
            return "it is a directory";
        case TraceTargetKind::SymbolicLink:
            return "it is a symbolic link, which a trace does not follow";
        case TraceTargetKind::ReparsePoint:
            return "it is a link (a reparse point), which a trace does not follow";
        case TraceTargetKind::BlockDevice:
            return "it is a block device (a disk), not a file";
        case TraceTargetKind::CharacterDevice:
            return "it is a device, not a file";
        case TraceTargetKind::DevicePath:
            return "it names a device, not a file";
        // ActionForTraceTarget accepts a pipe and the null device, so of these three only Other is
        // refused with the closing sentence.
        case TraceTargetKind::Pipe:
        case TraceTargetKind::NullDevice:
        case TraceTargetKind::Other:
            break;
    }
    return "it is neither a file nor a pipe nor the null device";
}

}  // namespace

TraceTargetAction ActionForTraceTarget(TraceTargetKind kind, bool existed, ExistingTrace existing) {
    switch (kind) {
        case TraceTargetKind::File:
            // A file the open has just created holds nothing of the user's, so `existing` counts
            // only for one that was there before.
            if (!existed) {
                return TraceTargetAction::Write;
            }
            return existing == ExistingTrace::Replace ? TraceTargetAction::Empty
                                                      : TraceTargetAction::Refuse;
        case TraceTargetKind::Pipe:
        case TraceTargetKind::NullDevice:
            return TraceTargetAction::Write;  // nothing in them is overwritten
        // A kind added to the enum later is refused until it gets a case here.
        default:
            return TraceTargetAction::Refuse;
    }
}

std::string TraceRefusal(const std::string& path, const std::string& reason) {
    return "will not write the trace to \"" + path + "\": " + reason;
}

std::string TraceTargetRefusal(const std::string& path, TraceTargetKind kind) {
    // A refused file already carries its advice, --replace-trace, in the text from Refusal.
    const char* hint = kind == TraceTargetKind::File ? "" : " (give a file, or /dev/null)";
    return TraceRefusal(path, std::string(Refusal(kind)) + hint);
}

std::string TraceCreateFailure(const std::string& path, const std::string& reason) {
    return "cannot create the trace file \"" + path + "\": " + reason;
}

namespace {

bool InDeviceNamespace(const std::string& path) {
    // Two separators, '.' or '?', a separator.
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[1]) ||
        (path[2] != '.' && path[2] != '?') || !IsSeparator(path[3])) {
        return false;
    }
    const std::string_view rest = std::string_view(path).substr(4);
    // After the '?' form, "C:\t.jsonl" is a drive path and gives false, but a bare "C:" is too
    // short for one and counts as a device. The '.' form has no such exceptions.
    if (path[2] == '?') {
        const bool drivePath = rest.size() >= 3 &&
                               std::isalpha(static_cast<unsigned char>(rest[0])) &&
                               rest[1] == ':' && IsSeparator(rest[2]);
        const bool uncPath = rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") &&
                             IsSeparator(rest[3]);
        return !drivePath && !uncPath;
    }
    return true;
}

// A name Windows keeps for a device in every folder: CON, PRN, AUX, NUL, COM0-9, LPT0-9
// (with the superscript digits of the Windows code page too), CONIN$ and CONOUT$, also with an
// extension or trailing dots and spaces ("C:\traces\com1.jsonl" opens the serial port).
bool NamesReservedDevice(std::string_view path) {
    // The colon ends a folder part too, so "C:aux" is judged by "aux". The name is then cut at its
    // first dot and loses its trailing spaces: "com1 .a.b" becomes "com1 " and then "com1".
    const std::size_t separator = path.find_last_of("\\/:");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    for (const char* reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (EqualsIgnoringCase(name, reserved)) {
            return true;
        }
    }
    // Exactly one character may follow COM or LPT, so "COM10" is an ordinary name.
    if (name.size() != 4 || (!EqualsIgnoringCase(name.substr(0, 3), "COM") &&
                             !EqualsIgnoringCase(name.substr(0, 3), "LPT"))) {
        return false;
    }
    constexpr unsigned char kSuperscriptOne = 0xB9;
    constexpr unsigned char kSuperscriptTwo = 0xB2;
    constexpr unsigned char kSuperscriptThree = 0xB3;
    const auto digit = static_cast<unsigned char>(name[3]);
    return std::isdigit(digit) != 0 || digit == kSuperscriptOne || digit == kSuperscriptTwo ||
           digit == kSuperscriptThree;
}

}  // namespace

bool NamesWindowsDevice(const std::string& path) {
    // Asked first, because the checks below would claim both spellings of the null device. Only
    // these whole spellings are excepted: "C:\traces\nul" still comes out as a device.
    if (NamesWindowsNullDevice(path)) {
        return false;
    }
    return InDeviceNamespace(path) || NamesReservedDevice(path);
}

bool NamesWindowsNullDevice(const std::string& path) {
    return EqualsIgnoringCase(path, "NUL") || EqualsIgnoringCase(path, "\\\\.\\NUL");
}

#include "trace/TraceTarget.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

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
            if (!existed) {
                return TraceTargetAction::Write;
            }
            return existing == ExistingTrace::Replace ? TraceTargetAction::Empty
                                                      : TraceTargetAction::Refuse;
        case TraceTargetKind::Pipe:
        case TraceTargetKind::NullDevice:
            return TraceTargetAction::Write;  // nothing in them is overwritten
        default:
            return TraceTargetAction::Refuse;
    }
}

std::string TraceRefusal(const std::string& path, const std::string& reason) {
    return "will not write the trace to \"" + path + "\": " + reason;
}

std::string TraceTargetRefusal(const std::string& path, TraceTargetKind kind) {
    const char* hint = kind == TraceTargetKind::File ? "" : " (give a file, or /dev/null)";
    return TraceRefusal(path, std::string(Refusal(kind)) + hint);
}

std::string TraceCreateFailure(const std::string& path, const std::string& reason) {
    return "cannot create the trace file \"" + path + "\": " + reason;
}

bool InDeviceNamespace(const std::string& path) {
    // Two separators, '.' or '?', a separator.
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[1]) ||
        (path[2] != '.' && path[2] != '?') || !IsSeparator(path[3])) {
        return false;
    }
    const std::string_view rest = std::string_view(path).substr(4);
    if (path[2] == '?') {
        const bool drivePath = rest.size() >= 3 &&
                               std::isalpha(static_cast<unsigned char>(rest[0])) &&
                               rest[1] == ':' && IsSeparator(rest[2]);
        const bool uncPath = rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") &&
                             IsSeparator(rest[3]);
        return !drivePath && !uncPath;
    }
    return !EqualsIgnoringCase(rest, "NUL");
}

bool NamesWindowsNullDevice(const std::string& path) {
    return EqualsIgnoringCase(path, "NUL") || EqualsIgnoringCase(path, "\\\\.\\NUL");
}

#include "trace/TraceTarget.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The null device of either system, which takes a trace and keeps nothing.
bool IsNullDevice(const std::string& path) {
    std::error_code error;
    return fs::canonical(path, error) == "/dev/null" || EqualsIgnoringCase(path, "NUL") ||
           EqualsIgnoringCase(path, "\\\\.\\NUL");
}

}  // namespace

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

std::string RefusedTraceTarget(const std::string& path) {
    if (IsNullDevice(path)) {
        return {};
    }
    if (InDeviceNamespace(path)) {
        return "it names a device, not a file";
    }
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::block:
            return "it is a block device (a disk), not a file";
        case fs::file_type::character:
            return "it is a device, not a file";
        default:
            return {};  // a file, a pipe, or nothing yet
    }
}

// What a handle opened for a trace is on Windows, from GetFileType and the file's attributes:
// a reparse point (a link, opened without following it), a directory and every device but NUL
// are refused. The port itself is tried on real files by tests/trace under wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "support/CaseName.h"
#include "win32/Win32TraceFileOpener.h"

namespace {

struct HandleCase {
    const char* name;
    std::uint32_t fileType;
    std::optional<std::uint32_t> attributes;
    bool namesNull = false;
    TraceTargetKind kind;
};

class Win32TraceTarget : public ::testing::TestWithParam<HandleCase> {};

TEST_P(Win32TraceTarget, IsToldByTypeAndAttributes) {
    const HandleCase& c = GetParam();
    EXPECT_EQ(Win32TraceTargetKind(c.fileType, c.attributes, c.namesNull), c.kind);
}

using Kind = TraceTargetKind;
constexpr DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT;
INSTANTIATE_TEST_SUITE_P(
    Handles, Win32TraceTarget,
    ::testing::Values(
        HandleCase{"File", FILE_TYPE_DISK, FILE_ATTRIBUTE_NORMAL, false, Kind::File},
        HandleCase{"ArchivedFile", FILE_TYPE_DISK, FILE_ATTRIBUTE_ARCHIVE, false, Kind::File},
        HandleCase{"FileLink", FILE_TYPE_DISK, kLink | FILE_ATTRIBUTE_ARCHIVE, false,
                   Kind::ReparsePoint},
        HandleCase{"Junction", FILE_TYPE_DISK, kLink | FILE_ATTRIBUTE_DIRECTORY, false,
                   Kind::ReparsePoint},
        HandleCase{"Directory", FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY, false, Kind::Directory},
        HandleCase{"DeviceAttribute", FILE_TYPE_DISK, FILE_ATTRIBUTE_DEVICE, false,
                   Kind::CharacterDevice},
        HandleCase{"NoAttributes", FILE_TYPE_DISK, std::nullopt, false, Kind::Other},
        HandleCase{"Pipe", FILE_TYPE_PIPE, std::nullopt, false, Kind::Pipe},
        HandleCase{"Nul", FILE_TYPE_CHAR, std::nullopt, true, Kind::NullDevice},
        // A console or a serial port named where the trace belongs (CON, COM1).
        HandleCase{"OtherCharacterDevice", FILE_TYPE_CHAR, std::nullopt, false,
                   Kind::CharacterDevice},
        HandleCase{"Unknown", FILE_TYPE_UNKNOWN, std::nullopt, false, Kind::Other},
        HandleCase{"Remote", FILE_TYPE_REMOTE, FILE_ATTRIBUTE_NORMAL, false, Kind::Other}),
    CaseName());

}  // namespace

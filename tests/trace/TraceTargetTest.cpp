// Where a trace may go: a new file, a pipe or the null device, an existing file only when the
// user replaces it, and nothing else. The decision is the same on every platform; the
// platform's port is tried on real files in a temporary folder (tests/linux/trace has the
// links, device nodes and other users of Linux).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/CaseName.h"
#include "support/HostTraceFileOpener.h"
#include "support/TempFolder.h"
#include "trace/TraceTarget.h"

namespace {

// A path and whether it must count as a Windows device. The check works on the text of the path
// alone, so these cases run on every platform.
struct NamespaceCase {
    const char* name;
    const char* path;
    bool device;
};

class WindowsDeviceName : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(WindowsDeviceName, IsToldFromFiles) {
    EXPECT_EQ(NamesWindowsDevice(GetParam().path), GetParam().device) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsDeviceName,
    ::testing::Values(NamespaceCase{"PhysicalDrive", "\\\\.\\PhysicalDrive1", true},
                      NamespaceCase{"Volume", "\\\\.\\E:", true},
                      NamespaceCase{"ForwardSlashes", "//./PhysicalDrive0", true},
                      NamespaceCase{"LongPathDevice", "\\\\?\\PhysicalDrive1", true},
                      NamespaceCase{"VolumeGuid", "\\\\?\\Volume{1b3b}\\", true},
                      NamespaceCase{"LongPathFile", "\\\\?\\C:\\traces\\t.jsonl", false},
                      NamespaceCase{"LongPathShare", "\\\\?\\UNC\\server\\share\\t.jsonl", false},
                      NamespaceCase{"NullDevice", "\\\\.\\NUL", false},
                      NamespaceCase{"Share", "\\\\server\\share\\t.jsonl", false},
                      NamespaceCase{"DrivePath", "C:\\t.jsonl", false},
                      NamespaceCase{"Relative", "trace.jsonl", false},
                      NamespaceCase{"Short", "\\\\.", false},
                      NamespaceCase{"NullDeviceByName", "nul", false},
                      NamespaceCase{"SerialPort", "COM1", true},
                      NamespaceCase{"SerialPortInAFolder", "C:\\traces\\com1.jsonl", true},
                      NamespaceCase{"PrinterPortDriveRelative", "C:lpt9", true},
                      NamespaceCase{"SuperscriptDigit", "COM\xB9", true},
                      NamespaceCase{"ConsoleTrailingSpace", "traces/CON .jsonl", true},
                      NamespaceCase{"AuxTrailingDot", "aux.", true},
                      NamespaceCase{"ConsoleInput", "conin$", true},
                      NamespaceCase{"NullDeviceInAFolder", "C:\\traces\\nul.jsonl", true},
                      NamespaceCase{"TwoDigitPort", "COM10", false},
                      NamespaceCase{"LongerName", "console.jsonl", false},
                      NamespaceCase{"ReservedFolder", "C:\\con\\t.jsonl", false}),
    CaseName());

// The defaults describe the least favourable request: the target exists, the user asked to replace
// it, and it must still be refused. A case that names just its kind therefore checks that
// replacing does not open up that kind.
struct ActionCase {
    const char* name;
    TraceTargetKind kind;
    bool existed = true;
    ExistingTrace existing = ExistingTrace::Replace;
    TraceTargetAction action = TraceTargetAction::Refuse;
};

class TraceTargetDecision : public ::testing::TestWithParam<ActionCase> {};

// Tests the decision by itself, from the kind, whether the target existed and what the user
// allowed. No file is touched, so kinds that are hard to create in a test can be covered too.
TEST_P(TraceTargetDecision, TakesOnlyWhatNothingIsLostIn) {
    const ActionCase& c = GetParam();
    EXPECT_EQ(ActionForTraceTarget(c.kind, c.existed, c.existing), c.action);
}

using Kind = TraceTargetKind;
using Action = TraceTargetAction;
// For a file the answer depends on all three inputs: new gives Write, existing gives Refuse, and
// existing with Replace gives Empty, so old content goes only on request. A pipe and the null
// device exist beforehand but hold no content to lose, so they are written to even under Refuse.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TraceTargetDecision,
    ::testing::Values(
        ActionCase{"NewFile", Kind::File, false, ExistingTrace::Refuse, Action::Write},
        ActionCase{"ExistingFile", Kind::File, true, ExistingTrace::Refuse, Action::Refuse},
        ActionCase{"ReplacedFile", Kind::File, true, ExistingTrace::Replace, Action::Empty},
        ActionCase{"Pipe", Kind::Pipe, true, ExistingTrace::Refuse, Action::Write},
        ActionCase{"NullDevice", Kind::NullDevice, true, ExistingTrace::Refuse, Action::Write},
        // Nothing else, replaced or not.
        ActionCase{.name = "Directory", .kind = Kind::Directory},
        ActionCase{.name = "SymbolicLink", .kind = Kind::SymbolicLink},
        ActionCase{.name = "ReparsePoint", .kind = Kind::ReparsePoint},
        ActionCase{.name = "Disk", .kind = Kind::BlockDevice},
        ActionCase{.name = "OtherDevice", .kind = Kind::CharacterDevice},
        ActionCase{.name = "DevicePath", .kind = Kind::DevicePath},
        ActionCase{.name = "Socket", .kind = Kind::Other}),
    CaseName());

// The platform's port on real paths.
struct DiskCase {
    const char* name;
    // A function rather than a fixed string, because the folder is created when the test runs and
    // its path is not known earlier.
    std::function<std::string(const TempFolder&)> make;  // the path given, made ready
    ExistingTrace existing = ExistingTrace::Refuse;
    Kind kind = Kind::File;    // what is opened
    // Empty means the path must open; any other text means it must be refused with a message
    // containing it.
    const char* refused = "";  // part of the message when it is refused
};

class TraceFileOpenerOnDisk : public ::testing::TestWithParam<DiskCase> {};

// Runs one case in a folder of its own and takes one of two ways: a refusal must name the path and
// change nothing, and an opened target must be of the expected kind and accept a line.
TEST_P(TraceFileOpenerOnDisk, OpensOrRefusesLeavingItAlone) {
    const DiskCase& c = GetParam();
    const TempFolder folder;
    const std::string path = c.make(folder);
    // Taken after make has prepared the path and before Open, so it shows what Open itself
    // changes. It also tells further down whether the file is new.
    const FileState before = FileState::Of(path);
    HostTraceFileOpener files;
    OpenedTrace opened = files.Open(path, c.existing);
    if (*c.refused != '\0') {
        ASSERT_EQ(opened.output, nullptr);
        EXPECT_NE(opened.error.find(c.refused), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find("\"" + path + "\""), std::string::npos) << opened.error;
        // Catches a refusal that comes too late, for example after the old file was emptied or a
        // new one was created.
        EXPECT_EQ(FileState::Of(path), before);
        return;
    }
    ASSERT_NE(opened.output, nullptr) << opened.error;
    EXPECT_EQ(opened.target.kind, c.kind);
    std::string error;
    // Six bytes: the five letters and the newline, without the terminating zero.
    ASSERT_TRUE(opened.output->Write("trace\n", 6, error)) << error;
    ASSERT_TRUE(opened.output->Close(error)) << error;
    // The null device keeps nothing, so there is no content to read back from it.
    if (c.kind == Kind::File) {
        EXPECT_EQ(FileState::Of(path).bytes, "trace\n");  // an old file's lines are gone
    }
#ifndef _WIN32
    if (!before.exists) {
        // A new trace file can be read and written by its owner alone. Files that existed before
        // are left out, since they may have come with another mode.
        EXPECT_EQ(opened.target.mode, 0600u);
    }
#endif
}

// Designated initializers must follow the order of the members in DiskCase. In
// ExistingFileReplaced the old text has 18 bytes and the new one 6, so a file overwritten without
// being emptied would show a leftover tail. Directory is tried with Replace, so its refusal does
// not come from a missing permission to replace.
const DiskCase kDiskCases[] = {
    {.name = "NewFile", .make = [](const TempFolder& f) { return f / "new.jsonl"; }},
    {.name = "ExistingFile",
     .make = [](const TempFolder& f) { return f.File("old.jsonl", "old lines\n"); },
     .refused = "it exists (give --replace-trace to replace it)"},
    {.name = "ExistingFileReplaced",
     .make = [](const TempFolder& f) { return f.File("old.jsonl", "old lines, longer\n"); },
     .existing = ExistingTrace::Replace},
    {.name = "Directory",
     .make =
         [](const TempFolder& f) {
             // The folder has to exist before Open is called, otherwise the path would simply be a
             // new file and would open.
             std::filesystem::create_directory(f / "folder");
             return f / "folder";
         },
     .existing = ExistingTrace::Replace,
     .refused = "it is a directory"},
    {.name = "MissingFolder",
     .make = [](const TempFolder& f) { return f / "no such folder/t.jsonl"; },
     .refused = "cannot create the trace file"},
#ifdef _WIN32
    {.name = "NullDevice",
     .make = [](const TempFolder&) { return std::string("NUL"); },
     .kind = Kind::NullDevice},
    {.name = "Disk",
     .make = [](const TempFolder&) { return std::string("\\\\.\\PhysicalDrive0"); },
     .existing = ExistingTrace::Replace,
     .refused = "it names a device, not a file"},
#else
    {.name = "NullDevice",
     .make = [](const TempFolder&) { return std::string("/dev/null"); },
     .kind = Kind::NullDevice},
#endif
};

INSTANTIATE_TEST_SUITE_P(Paths, TraceFileOpenerOnDisk, ::testing::ValuesIn(kDiskCases), CaseName());

}  // namespace

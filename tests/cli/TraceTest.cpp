// --trace: a run's exchanges recorded, a trace file that cannot be made refused before any
// device is touched (and whatever the path names left as it was), the line that says what a
// written trace holds, and traces played back through the command-line program, those in
// tests/traces included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "CliRig.h"
#include "sim/ProgramTraceImage.h"
#include "sim/ReplayDeviceIo.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"
#include "support/TraceFolder.h"

namespace {

// Runs `arguments` over the replay of the trace at `path`; the replay must end with every
// event asked for, in order.
void ExpectReplayed(const std::string& path, std::vector<std::string_view> arguments,
                    ExitCode code) {
    std::string error;
    const auto replay = ReplayDeviceIo::Load(path, ProgramTraceImage(), error);
    ASSERT_NE(replay, nullptr) << error;
    CliRig rig;
    rig.deviceIo = replay.get();
    rig.diskList = replay.get();
    EXPECT_EQ(rig.Run(arguments), Code(code)) << rig.console.err;
    EXPECT_FALSE(replay->Stopped()) << replay->Failure();
    EXPECT_EQ(replay->EventsLeft(), 0u);
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

#ifndef _WIN32
bool RunAsRoot() {
    return ::geteuid() == 0;
}

// A user with no rights in the test's folders.
const UserRights kNobody{65534, 65534, {65534}};

// A device node of a number no driver has, so that even an open would reach no device; only
// root may make one.
std::string DeviceNode(const TempFolder& folder, mode_t type) {
    const std::string path = folder / "node";
    if (!RunAsRoot() || ::mknod(path.c_str(), type | 0666, makedev(240, 0)) != 0) {
        return {};
    }
    return path;
}
#endif

struct RefusedTraceCase {
    const char* name;
    // Makes what the path names; returns the path, or nothing when the row cannot be set up.
    std::function<std::string(const TempFolder&)> make;
    const char* said;                 // part of the one line that tells why
    bool replace = false;             // --replace-trace given too
    const char* untouched = nullptr;  // a file of the folder that must stay as it was
    bool asAnotherUser = false;       // as root: opened with the rights of a user with none here
};

class CliTraceRefused : public ::testing::TestWithParam<RefusedTraceCase> {};

TEST_P(CliTraceRefused, InOneLineBeforeAnyDeviceIsTouched) {
    const RefusedTraceCase& c = GetParam();
    const TempFolder folder;
    const std::string path = c.make(folder);
    if (path.empty()) {
        GTEST_SKIP() << "a device node is made by root only; the kinds are told apart by "
                        "tests/linux/trace without one";
    }
    const std::string watched = c.untouched != nullptr ? folder / c.untouched : path;
    const FileState before = FileState::Of(watched);
    CliRig rig;
    rig.Enclosure();
#ifndef _WIN32
    LinuxTraceFileOpener nobody(kNobody);
    if (c.asAnotherUser && RunAsRoot()) {
        rig.traceOpener = &nobody;
    }
#endif
    std::vector<std::string_view> arguments = {"update", "--yes", "--trace", path};
    if (c.replace) {
        arguments.push_back("--replace-trace");
    }
    EXPECT_EQ(rig.Run(arguments), Code(ExitCode::Usage));
    EXPECT_TRUE(rig.io.Exchanges().empty());
    EXPECT_EQ(rig.disks.enumerations, 0);
    EXPECT_EQ(Lines(rig.console.err), 1u) << rig.console.err;
    EXPECT_NE(rig.console.err.find("cannot write the trace"), std::string::npos) << rig.console.err;
    EXPECT_NE(rig.console.err.find(c.said), std::string::npos) << rig.console.err;
    EXPECT_EQ(FileState::Of(watched), before);
}

const RefusedTraceCase kRefusedTraces[] = {
    {.name = "MissingFolder",
     .make = [](const TempFolder& f) { return f / "no such folder/trace.jsonl"; },
     .said = "cannot create"},
    {.name = "ExistingFile",
     .make = [](const TempFolder& f) { return f.File("old.jsonl", "old lines\n"); },
     .said = "it exists (give --replace-trace to replace it)"},
    {.name = "Directory",
     .make =
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "folder");
             return f / "folder";
         },
     .said = "it is a directory",
     .replace = true},
#ifdef _WIN32
    // A disk named where the trace file belongs, as for --device.
    {.name = "WindowsDisk",
     .make = [](const TempFolder&) { return std::string("\\\\.\\PhysicalDrive1"); },
     .said = "names a device",
     .replace = true},
#else
    // A link is refused even to a file of the user's own, and even when replacing.
    {.name = "LinkToAFile",
     .make =
         [](const TempFolder& f) {
             std::filesystem::create_symlink(f.File("mine.jsonl", "my lines\n"), f / "link");
             return f / "link";
         },
     .said = "it is a symbolic link, which a trace does not follow",
     .replace = true,
     .untouched = "mine.jsonl"},
    {.name = "DanglingLink",
     .make =
         [](const TempFolder& f) {
             std::filesystem::create_symlink(f / "absent.jsonl", f / "link");
             return f / "link";
         },
     .said = "it is a symbolic link",
     .untouched = "absent.jsonl"},
    {.name = "CharacterDevice",
     .make = [](const TempFolder& f) { return DeviceNode(f, S_IFCHR); },
     .said = "it is a device, not a file",
     .replace = true},
    {.name = "Disk",
     .make = [](const TempFolder& f) { return DeviceNode(f, S_IFBLK); },
     .said = "it is a block device (a disk), not a file",
     .replace = true},
    // As root, a folder of root's; otherwise one the user may not write to.
    {.name = "UnwritableFolder",
     .make =
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "closed");
             if (!RunAsRoot()) {
                 std::filesystem::permissions(f / "closed", std::filesystem::perms(0555));
             }
             return f / "closed/trace.jsonl";
         },
     .said = "cannot create the trace file",
     .asAnotherUser = true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Paths, CliTraceRefused, ::testing::ValuesIn(kRefusedTraces), CaseName());

#ifndef _WIN32
// Another user of the machine plants a link, in a folder both may write to, where root's run
// will write its trace; it points to a file of root's. Opening the path as given would empty
// that file and fill it with trace lines.
TEST(CliTraceAttack, ALinkPlantedAtTheTracePathWritesNothingThrough) {
    const TempFolder folder;
    std::filesystem::create_directory(folder / "shared");
    std::filesystem::permissions(folder / "shared", std::filesystem::perms(01777));
    const std::string target = folder.File("root-only", "root's own lines\n");
    std::filesystem::permissions(target, std::filesystem::perms(0600));
    const std::string planted = folder / "shared/trace.jsonl";
    std::filesystem::create_symlink(target, planted);
    if (RunAsRoot()) {
        ASSERT_EQ(::lchown(planted.c_str(), kNobody.uid, kNobody.gid), 0);
    }
    const FileState before = FileState::Of(target);
    for (const bool replace : {false, true}) {
        CliRig rig;
        rig.Enclosure();
        std::vector<std::string_view> arguments = {"update", "--yes", "--trace", planted};
        if (replace) {
            arguments.push_back("--replace-trace");
        }
        EXPECT_EQ(rig.Run(arguments), Code(ExitCode::Usage)) << rig.console.err;
        EXPECT_NE(rig.console.err.find("\"" + planted + "\": it is a symbolic link"),
                  std::string::npos)
            << rig.console.err;
        EXPECT_TRUE(rig.io.Exchanges().empty());
        EXPECT_EQ(FileState::Of(target), before);
    }
}
#endif

// A written trace is named on standard error with what it holds, once the run has ended.
struct WrittenCase {
    const char* name;
    std::vector<std::string_view> arguments;  // the trace's path follows them
    const char* said;                         // empty: nothing is said
    bool nullDevice = false;
    bool existing = false;  // a file is there already (and --replace-trace given)
};

class CliTraceWritten : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(CliTraceWritten, IsNamedWithWhatItHolds) {
    const WrittenCase& c = GetParam();
    const TempFolder folder;
    std::string path = folder / "t.jsonl";
    if (c.existing) {
        (void)folder.File("t.jsonl", "old\n");
    }
#ifdef _WIN32
    const std::string mode;
    if (c.nullDevice) {
        path = "NUL";
    }
#else
    // A replaced file keeps its mode, and the line says which.
    std::string mode = " (mode 0600)";
    if (c.existing) {
        std::filesystem::permissions(path, std::filesystem::perms(0640));
        mode = " (mode 0640)";
    }
    if (c.nullDevice) {
        path = "/dev/null";
    }
#endif
    CliRig rig;
    rig.Enclosure();
    std::vector<std::string_view> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--trace", path});
    ASSERT_EQ(rig.Run(arguments), Code(ExitCode::Success)) << rig.console.err;
    if (*c.said == '\0') {
        EXPECT_EQ(rig.console.err.find("trace written"), std::string::npos) << rig.console.err;
        return;
    }
    const std::string line =
        "korvant-fwupdate-cli: trace written to " + path + mode + ": it holds " + c.said + "\n";
    EXPECT_TRUE(rig.console.err.ends_with(line)) << rig.console.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliTraceWritten,
    ::testing::Values(
        WrittenCase{.name = "Update",
                    .arguments = {"update", "--yes"},
                    .said = "the INQUIRY data of every disk probed, the bridge's information "
                            "block and NVRAM, and of the firmware only the bytes read back that "
                            "differ from the image written"},
        WrittenCase{.name = "List",
                    .arguments = {"list"},
                    .said = "the INQUIRY data of every disk probed and the bridge's "
                            "information block"},
        WrittenCase{.name = "ReplacedFile",
                    .arguments = {"list", "--replace-trace"},
                    .said = "the INQUIRY data of every disk probed and the bridge's "
                            "information block",
                    .existing = true},
        WrittenCase{.name = "NullDevice", .arguments = {"list"}, .said = "", .nullDevice = true}),
    CaseName());

// The lines of a trace file that record a request.
std::size_t RequestLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    std::size_t requests = 0;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') {
            requests += line.find("\"event\":\"request\"") != std::string::npos ? 1 : 0;
            line.clear();
        }
    }
    (void)std::fclose(file);
    return requests;
}

// Where the program waits, a signal may end it: the trace file then holds every request so far.
struct WaitCase {
    const char* name;
    bool question;  // waits for the answer to the question, or for the power cycle
};

class CliTraceWhileWaiting : public ::testing::TestWithParam<WaitCase> {};

TEST_P(CliTraceWhileWaiting, TheFileHoldsEveryRequestSoFar) {
    const TempFolder folder;
    const std::string path = folder / "waiting.jsonl";
    CliRig rig;
    rig.Enclosure();
    std::size_t sent = 0;
    std::size_t written = 0;
    const auto look = [&] {
        sent = rig.io.Exchanges().size();
        written = RequestLines(path);
    };
    std::vector<std::string_view> arguments = {"update", "--trace", path};
    if (GetParam().question) {
        rig.console.terminal = true;
        rig.console.input = {"n"};
        rig.console.onReadLine = look;
    } else {
        arguments.insert(arguments.end(), {"--yes", "--wait"});
        rig.hotplug.At(0, look);  // at the wait's first turn
    }
    (void)rig.Run(arguments);
    ASSERT_GT(sent, 0u);
    EXPECT_EQ(written, sent);
}

INSTANTIATE_TEST_SUITE_P(Waits, CliTraceWhileWaiting,
                         ::testing::Values(WaitCase{"ForTheAnswer", true},
                                           WaitCase{"ForThePowerCycle", false}),
                         [](const auto& waitCase) { return std::string(waitCase.param.name); });

TEST(CliTrace, AnUpdateRecordedPlaysBackThroughTheProgram) {
    const TempFolder folder;
    const std::string path = folder / "update.jsonl";
    {
        CliRig rig;
        rig.Enclosure();
        ASSERT_EQ(rig.Run({"update", "--yes", "--trace", path}), Code(ExitCode::Success))
            << rig.console.err;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char header[256] = {};
    ASSERT_NE(std::fgets(header, sizeof header, file), nullptr);
    (void)std::fclose(file);
    EXPECT_NE(std::string(header).find("\"program\":\"korvant-fwupdate-cli\""), std::string::npos)
        << header;
    ExpectReplayed(path, {"update", "--yes"}, ExitCode::Success);
}

TEST(CliTrace, AListRecordedPlaysBackThroughTheProgram) {
    const TempFolder folder;
    const std::string path = folder / "list.jsonl";
    {
        CliRig rig;
        rig.Enclosure();
        rig.Enclosure(kSecondPath, kVersionUpToDate);
        ASSERT_EQ(rig.Run({"list", "--trace=" + path}), Code(ExitCode::Success));
    }
    ExpectReplayed(path, {"list"}, ExitCode::Success);
}

// The window presses UPDATE when it is offered; the program's update --yes asks for the same.
class TraceFolderThroughTheProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceFolderThroughTheProgram, AsksForExactlyWhatTheTraceHolds) {
    std::string error;
    const auto replay = ReplayDeviceIo::Load(TracePath(GetParam()), ProgramTraceImage(), error);
    ASSERT_NE(replay, nullptr) << error;
    CliRig rig;
    rig.deviceIo = replay.get();
    rig.diskList = replay.get();
    rig.Run({"update", "--yes"});
    EXPECT_FALSE(replay->Stopped()) << replay->Failure();
    EXPECT_EQ(replay->EventsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceFolderThroughTheProgram, ::testing::ValuesIn(TraceFiles()),
                         TraceCaseName());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TraceFolderThroughTheProgram);

}  // namespace

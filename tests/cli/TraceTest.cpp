// --trace: a run's exchanges recorded, a trace file that cannot be made refused before any
// device is touched, and traces played back through the command-line program, those in
// tests/traces included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CliRig.h"
#include "sim/ReplayDeviceIo.h"
#include "support/TraceFolder.h"

namespace {

std::string TempTrace(const char* name) {
    return ::testing::TempDir() + name;
}

// Runs `arguments` over the replay of the trace at `path`; the replay must end with every
// event asked for, in order.
void ExpectReplayed(const std::string& path, std::vector<std::string_view> arguments,
                    ExitCode code) {
    std::string error;
    const auto replay = ReplayDeviceIo::Load(path, error);
    ASSERT_NE(replay, nullptr) << error;
    CliRig rig;
    rig.deviceIo = replay.get();
    rig.diskList = replay.get();
    EXPECT_EQ(rig.Run(arguments), Code(code)) << rig.console.err;
    EXPECT_FALSE(replay->Stopped()) << replay->Failure();
    EXPECT_EQ(replay->EventsLeft(), 0u);
}

struct RefusedTraceCase {
    const char* name;
    const char* path;
    const char* said;
};

class CliTraceRefused : public ::testing::TestWithParam<RefusedTraceCase> {};

TEST_P(CliTraceRefused, BeforeAnyDeviceIsTouched) {
    CliRig rig;
    rig.Enclosure();
    EXPECT_EQ(rig.Run({"update", "--yes", "--trace", GetParam().path}), Code(ExitCode::Usage));
    EXPECT_TRUE(rig.io.Exchanges().empty());
    EXPECT_EQ(rig.disks.enumerations, 0);
    EXPECT_NE(rig.console.err.find("cannot write the trace"), std::string::npos) << rig.console.err;
    EXPECT_NE(rig.console.err.find(GetParam().said), std::string::npos) << rig.console.err;
}

const RefusedTraceCase kRefusedTraces[] = {
    {"MissingFolder", "/no such folder/trace.jsonl", "cannot create"},
    // A disk or a SCSI generic node named where the trace file belongs, as for --device.
    {"WindowsDisk", "\\\\.\\PhysicalDrive1", "names a device"},
#ifndef _WIN32
    {"CharacterDevice", "/dev/zero", "is a device, not a file"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Paths, CliTraceRefused, ::testing::ValuesIn(kRefusedTraces),
                         [](const auto& refusedCase) {
                             return std::string(refusedCase.param.name);
                         });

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
    const std::string path = TempTrace("cli-waiting.jsonl");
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
        rig.console.inputTerminal = true;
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
    const std::string path = TempTrace("cli-update.jsonl");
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
    (void)std::remove(path.c_str());
}

TEST(CliTrace, AListRecordedPlaysBackThroughTheProgram) {
    const std::string path = TempTrace("cli-list.jsonl");
    {
        CliRig rig;
        rig.Enclosure();
        rig.Enclosure(kSecondPath, kVersionUpToDate);
        ASSERT_EQ(rig.Run({"list", "--trace=" + path}), Code(ExitCode::Success));
    }
    ExpectReplayed(path, {"list"}, ExitCode::Success);
    (void)std::remove(path.c_str());
}

// The window presses UPDATE when it is offered; the program's update --yes asks for the same.
class TraceFolderThroughTheProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceFolderThroughTheProgram, AsksForExactlyWhatTheTraceHolds) {
    std::string error;
    const auto replay = ReplayDeviceIo::Load(TracePath(GetParam()), error);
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

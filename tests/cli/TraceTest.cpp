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

TEST(CliTrace, AFileThatCannotBeMadeIsRefusedBeforeAnyDeviceIsTouched) {
    CliRig rig;
    rig.Enclosure();
    EXPECT_EQ(rig.Run({"update", "--yes", "--trace", "/no such folder/trace.jsonl"}),
              Code(ExitCode::Usage));
    EXPECT_TRUE(rig.io.Exchanges().empty());
    EXPECT_EQ(rig.disks.enumerations, 0);
    EXPECT_NE(rig.console.err.find("cannot write the trace"), std::string::npos) << rig.console.err;
}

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

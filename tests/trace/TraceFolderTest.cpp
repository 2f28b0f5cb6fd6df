// Every trace in tests/traces/ played back through the main form: the form starts, presses
// UPDATE when it is offered and the trace goes on, and must ask for exactly what the trace
// holds. A trace from a real enclosure becomes a test by being put there.
#include <gtest/gtest.h>

#include <string>

#include "TraceRig.h"
#include "sim/ProgramTraceImage.h"
#include "support/TraceFolder.h"

namespace {

class TraceFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceFolder, ReplaysThroughTheMainForm) {
    std::string error;
    const auto replay = ReplayDeviceIo::Load(TracePath(GetParam()), ProgramTraceImage(), error);
    ASSERT_NE(replay, nullptr) << error;
    RunForm(*replay, *replay, true);
    EXPECT_FALSE(replay->Stopped()) << replay->Failure();
    EXPECT_EQ(replay->EventsLeft(), 0u);
}

// The traces recorded over the real kernel (tests/vm/record-traces.sh): the form must end
// where the window ended in the guest, with every event played.
struct RecordedOutcome {
    const char* file;
    std::uint32_t screen;
    std::size_t devices;  // entries of the device list
};

constexpr RecordedOutcome kKernelTraces[] = {
    {"vm-update-succeeds.jsonl", kScreenUpdateSuccess, 1},
    {"vm-read-back-differs.jsonl", kScreenUpdateFail, 1},
    {"vm-device-vanishes-mid-download.jsonl", kScreenUpdateFail, 1},
    {"vm-plain-usb-disks.jsonl", kScreenNoDevice, 1},  // "No available device!!!"
};

TEST(KernelTraces, EndOnTheScreenTheWindowShowedInTheGuest) {
    for (const RecordedOutcome& recorded : kKernelTraces) {
        SCOPED_TRACE(recorded.file);
        std::string error;
        const auto replay =
            ReplayDeviceIo::Load(TracePath(recorded.file), ProgramTraceImage(), error);
        ASSERT_NE(replay, nullptr) << error;
        const FormOutcome outcome = RunForm(*replay, *replay, true);
        EXPECT_TRUE(replay->Finished()) << replay->Failure();
        EXPECT_EQ(outcome.screen, recorded.screen);
        EXPECT_EQ(outcome.devices.size(), recorded.devices);
    }
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceFolder, ::testing::ValuesIn(TraceFiles()), TraceCaseName());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TraceFolder);

}  // namespace

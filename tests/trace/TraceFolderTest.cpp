// Every trace in tests/traces/ played back through the main form: the form starts, presses
// UPDATE when it is offered and the trace goes on, and must ask for exactly what the trace
// holds. A trace from a real enclosure becomes a test by being put there.
#include <gtest/gtest.h>

#include <string>

#include "TraceRig.h"
#include "support/TraceFolder.h"

namespace {

class TraceFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceFolder, ReplaysThroughTheMainForm) {
    std::string error;
    const auto replay = ReplayDeviceIo::Load(TracePath(GetParam()), error);
    ASSERT_NE(replay, nullptr) << error;
    RunForm(*replay, *replay, true);
    EXPECT_FALSE(replay->Stopped()) << replay->Failure();
    EXPECT_EQ(replay->EventsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceFolder, ::testing::ValuesIn(TraceFiles()), TraceCaseName());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TraceFolder);

}  // namespace

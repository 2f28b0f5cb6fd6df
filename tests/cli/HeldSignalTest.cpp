// Ctrl-C or a hang-up during the update: the signal is held until the update has ended, the
// outcome is reported, and the program ends with the failure code.
#include <gtest/gtest.h>

#include "CliRig.h"
#include "support/CaseName.h"

namespace {

struct SignalCase {
    const char* name;
    int request;  // the request of the update before which the signal comes, from 1
};

class HeldSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HeldSignal, TheUpdateRunsToItsEnd) {
    CliRig rig;
    const auto bridge = rig.Enclosure();
    rig.signals.onHold = [&] {
        rig.hooked.AtRequest(GetParam().request, [&] { rig.signals.Raise(); });
    };

    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Failure));
    EXPECT_EQ(rig.signals.endedProgram, 0);
    EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
    EXPECT_EQ(bridge->NvramFlag(), 0x40);
    EXPECT_NE(rig.console.out.find("Updated: the firmware was written and verified"),
              std::string::npos);
    EXPECT_NE(rig.console.err.find("interrupted: the signal was held until the update had ended"),
              std::string::npos);
    // An interrupted run does not go on to wait for the power cycle.
    EXPECT_EQ(rig.hotplug.waits, 0);
}

// One update: the information block, 65 pieces and their descriptor, the read-back's
// descriptor and 65 pieces, then the NVRAM step.
INSTANTIATE_TEST_SUITE_P(When, HeldSignal,
                         ::testing::Values(SignalCase{"WhileWriting", 20},
                                           SignalCase{"WhileReadingBack", 100},
                                           SignalCase{"InTheNvramStep", 135}),
                         CaseName());

}  // namespace

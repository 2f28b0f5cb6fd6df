// The reason a failed update names, for each step the simulator can make fail: faults are
// planned from the moment the update starts, so the survey before it is not affected.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CliRig.h"
#include "support/CaseName.h"

namespace {

struct PlannedFault {
    SimCommand command;
    int occurrence;  // counted from the start of the update
    FaultKind kind = FaultKind::RequestFails;
};

struct ReasonCase {
    const char* name;
    std::vector<PlannedFault> faults;
    std::function<void(SimBridge&)> bridgeSetUp;
    const char* reason;
    bool nothingWritten = false;
};

class FailureReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReason, NamesTheStepThatFailed) {
    const ReasonCase& c = GetParam();
    CliRig rig;
    const auto bridge = rig.Enclosure();
    SimDisk& disk = rig.Disk();
    rig.signals.onHold = [&] {
        for (const PlannedFault& planned : c.faults) {
            disk.faults.push_back({planned.command,
                                   disk.commandCounts[planned.command] + planned.occurrence,
                                   planned.kind, 0});
        }
        if (c.bridgeSetUp) {
            c.bridgeSetUp(*bridge);
        }
    };

    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Failure));
    EXPECT_EQ(rig.console.err, std::string(kProgramName) + ": update failed: " + c.reason + "\n");
    if (c.nothingWritten) {
        EXPECT_EQ(rig.Writes(), 0);
    }
    EXPECT_NE(rig.console.out.find("run the update again"), std::string::npos);
}

// Attempt 1 sends READ BUFFER for the descriptor, the read-back's descriptor and the pieces;
// attempt 2 the same again: piece p of attempt 2 is occurrence 65 + 2 + 2 + p.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailureReason,
    ::testing::Values(
        ReasonCase{"BridgeInformation",
                   {{SimCommand::BridgeInfo, 1}},
                   nullptr,
                   "bridge information unreadable"},
        ReasonCase{"DescriptorRefused",
                   {{SimCommand::ReadBuffer, 1, FaultKind::CheckCondition},
                    {SimCommand::ReadBuffer, 2, FaultKind::CheckCondition}},
                   nullptr,
                   "descriptor refused or out of range"},
        ReasonCase{"DescriptorOutOfRange",
                   {},
                   [](SimBridge& b) { b.boundary = 0x0B; },
                   "descriptor refused or out of range",
                   true},
        ReasonCase{"CapacityBeyondTheImage",
                   {},
                   [](SimBridge& b) { b.capacity = 67584; },
                   "capacity that cannot be verified (67584 bytes)",
                   true},
        ReasonCase{"WriteRefused",
                   {{SimCommand::WriteBuffer, 13}, {SimCommand::WriteBuffer, 26}},
                   nullptr,
                   "write refused at piece 13"},
        ReasonCase{"ReadBackRefused",
                   {{SimCommand::ReadBuffer, 7}, {SimCommand::ReadBuffer, 14}},
                   nullptr,
                   "read-back refused at piece 5"},
        ReasonCase{"ReadBackShort",
                   {{SimCommand::ReadBuffer, 7, FaultKind::ShortData},
                    {SimCommand::ReadBuffer, 14, FaultKind::ShortData}},
                   nullptr,
                   "read-back refused at piece 5"},
        ReasonCase{"ReadBackDiffers",
                   {},
                   [](SimBridge& b) { b.corruptReadBackAt = 2000; },
                   "read-back differs at byte 2000"},
        ReasonCase{"NvramRead", {{SimCommand::GetNvram, 1}}, nullptr, "NVRAM read or write failed"},
        ReasonCase{"NvramWrite",
                   {{SimCommand::SetNvram, 1, FaultKind::CheckCondition}},
                   nullptr,
                   "NVRAM read or write failed"},
        ReasonCase{"NvramCompare",
                   {},
                   [](SimBridge& b) { b.corruptNvramWriteAt = 0x11000 + 17; },
                   "NVRAM read or write failed"},
        ReasonCase{"DeviceRemoved",
                   {{SimCommand::WriteBuffer, 3, FaultKind::Vanish}},
                   nullptr,
                   "device removed or busy (write stopped at piece 3)"}),
    CaseName());

}  // namespace

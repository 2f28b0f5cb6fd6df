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
    // The outcome with its reason on either stream alone.
    const std::string outcome = std::string("The update failed: ") + c.reason + ".\n";
    EXPECT_EQ(rig.console.out, outcome);
    EXPECT_NE(rig.console.err.find(outcome), std::string::npos) << rig.console.err;
    if (c.nothingWritten) {
        EXPECT_EQ(rig.Writes(), 0);
    }
    EXPECT_NE(rig.console.err.find("run the update again"), std::string::npos);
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
                   "short read-back at piece 5 (got 0 of 1024 bytes)"},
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
                   "device removed or busy (write stopped at piece 3)"},
        // The first piece was handed to the port: it may have reached the bridge.
        ReasonCase{"DeviceRemovedDuringTheFirstPiece",
                   {{SimCommand::WriteBuffer, 1, FaultKind::Vanish}},
                   nullptr,
                   "device removed or busy (write stopped at piece 1)"}),
    CaseName());

// A device that would not open before the first piece was sent: the update was refused, not
// failed part-way, and the reason is the one the port gave for the failed open.
struct UnopenedCase {
    const char* name;
    std::function<void(SimDisk&)> arrange;  // as the update starts
    const char* portReason;
};

class UnopenedDevice : public ::testing::TestWithParam<UnopenedCase> {};

TEST_P(UnopenedDevice, ExitsWithCannotOpenAndNamesNoPiece) {
    const UnopenedCase& c = GetParam();
    CliRig rig;
    rig.Enclosure();
    SimDisk& disk = rig.Disk();
    rig.signals.onHold = [&] {
        c.arrange(disk);
        rig.openFailures.reasons[kEnclosurePath] = c.portReason;
    };

    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::CannotOpen));
    const std::string outcome = std::string("Nothing was written: cannot open ") + kEnclosurePath +
                                " (<<USB>> Tolvi R9 M.2 NVMe): " + c.portReason + ".\n";
    EXPECT_EQ(rig.console.out, outcome);
    EXPECT_NE(rig.console.err.find(outcome), std::string::npos) << rig.console.err;
    EXPECT_EQ(rig.Writes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BeforeTheFirstPiece, UnopenedDevice,
    ::testing::Values(
        UnopenedCase{"HeldByAnotherProgram", [](SimDisk& d) { d.heldByOtherProgram = true; },
                     "busy (another program is using the device)"},
        UnopenedCase{"AccessDenied", [](SimDisk& d) { d.refusesOpen = true; },
                     "permission denied (start the tool as root, or install its udev rule)"},
        UnopenedCase{"GoneBeforeTheFirstPiece",
                     [](SimDisk& d) {
                         // Pulled while the download's descriptor is read.
                         d.faults.push_back({SimCommand::ReadBuffer,
                                             d.commandCounts[SimCommand::ReadBuffer] + 1,
                                             FaultKind::Vanish, 0});
                     },
                     "No such file or directory"}),
    CaseName());

}  // namespace

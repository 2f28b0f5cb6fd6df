/*
 * Exercises the step that sets the flag byte in a 512-byte block of the bridge's NVRAM, against a
 * simulated bridge. The expected course is to read the block, change one byte, write it, read it
 * again and compare, with a busy poll ahead of each transfer. The recorded commands show how far a
 * run got, the simulated NVRAM what it left behind, and the debug lines which step gave up. For
 * another chip the step ends after the first read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UpdateRig.h"

namespace {

class NvramFlagTest : public ::testing::Test, public UpdateRig {
protected:
    // Taken while the fixture is built, after the rig base has set up the bridge and before a test
    // body can change it.
    const std::vector<std::uint8_t> original = NvramBlock(*bridge);
};

const std::vector<std::string> kFullSequence = {"BUSY_STATUS", "GET_NVRAM",   "BUSY_STATUS",
                                                "SET_NVRAM",   "BUSY_STATUS", "GET_NVRAM"};

TEST_F(NvramFlagTest, SetsByte243AndKeepsEveryOtherByte) {
    ASSERT_EQ(WriteNvramFlag(), 1);
    EXPECT_EQ(io.CommandNames(), kFullSequence);
    const auto& exchanges = io.Exchanges();
    EXPECT_EQ(exchanges[1].Text(),
              "GET_NVRAM in [DF 10 00 02 00 00 00 00 01 10 00 FA] len=512 10s rw -> GOOD 512 "
              "@usbstor#sim0");
    EXPECT_EQ(exchanges[3].Text(),
              "SET_NVRAM out [DF 01 00 02 00 00 00 00 01 10 00 FB] len=512 50s excl -> GOOD 512 "
              "@usbstor#sim0");
    // The expectation is the earlier snapshot with a single byte replaced, so a write that
    // disturbed one of the other 511 bytes would fail here.
    std::vector<std::uint8_t> expected = original;
    expected[kNvramFlagByte] = 0x40;
    EXPECT_EQ(NvramBlock(*bridge), expected);
    EXPECT_TRUE(ui.DebugLines().empty());
}

TEST_F(NvramFlagTest, FlagTrueWrites0x41) {
    ASSERT_EQ(WriteNvramFlag(true), 1);
    EXPECT_EQ(bridge->NvramFlag(), 0x41);
}

// A flag that already holds 0x40 brings no shortcut: the write and the read that verifies it still
// go out.
TEST_F(NvramFlagTest, FlagAlreadySetIsStillWrittenAndVerified) {
    // The simulated NVRAM is indexed by absolute address, whereas kNvramFlagByte counts from the
    // start of the block.
    bridge->nvram[kUpdateNvramAddress + kNvramFlagByte] = 0x40;
    ASSERT_EQ(WriteNvramFlag(), 1);
    EXPECT_EQ(io.CommandNames(), kFullSequence);
}

TEST_F(NvramFlagTest, BusyBridgeIsWaitedForAndThenWrittenAnyway) {
    bridge->busySequence.assign(1 + kWaitReadyRepeats, 1);  // the first wait times out
    ASSERT_EQ(WriteNvramFlag(), 1);
    // The first wait uses one poll plus kWaitReadyRepeats repeats, all answered busy. The waits
    // before the write and before the second read find the bridge ready and poll once each, hence
    // the 2.
    EXPECT_EQ(Count(SimCommand::BusyStatus), 1 + kWaitReadyRepeats + 2);
    EXPECT_EQ(bridge->NvramFlag(), 0x40);
}

struct ChipCase {
    const char* name;
    std::optional<Fault> fault;
    int result;
    std::vector<std::string> debugLines;
};

// WithParamInterface is used because NvramFlagTest already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class OtherChip : public NvramFlagTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(OtherChip, ReadsTheBlockOnlyAndWritesNothing) {
    if (GetParam().fault) {
        PlanFault(*GetParam().fault);
    }
    // The result is that of the read alone, so it can be 1 although no flag was written.
    EXPECT_EQ(WriteNvramFlag(false, 21), GetParam().result);
    EXPECT_EQ(io.CommandNames(), (std::vector<std::string>{"BUSY_STATUS", "GET_NVRAM"}));
    EXPECT_EQ(NvramBlock(*bridge), original);
    EXPECT_EQ(ui.DebugLines(), GetParam().debugLines);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, OtherChip,
    ::testing::Values(ChipCase{"ReadSucceeds", std::nullopt, 1, {}},
                      ChipCase{
                          "ReadFails", Fault{SimCommand::GetNvram, 1}, 0, {"Get NVRAM Fail."}}),
    CaseName());

struct FailureCase {
    const char* name;
    std::optional<Fault> fault;
    long corruptWriteAt;  // NVRAM address stored inverted by the write, or -1
    // Commands sent before giving up: 2 means the first read failed, 4 the write, 6 the second
    // read or the comparison, since a busy poll precedes each transfer.
    std::size_t exchanges;
    const char* debugLine;
    // False requires the block to be unchanged afterwards; true leaves its contents unchecked.
    bool written;
};

class NvramFailure : public NvramFlagTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NvramFailure, ReportsZeroWithItsDebugLine) {
    const FailureCase& c = GetParam();
    if (c.fault) {
        PlanFault(*c.fault);
    }
    bridge->corruptNvramWriteAt = c.corruptWriteAt;
    EXPECT_EQ(WriteNvramFlag(), 0);
    EXPECT_EQ(ui.DebugLines(), std::vector<std::string>{c.debugLine});
    EXPECT_EQ(io.CommandNames().size(), c.exchanges);
    if (!c.written) {
        EXPECT_EQ(NvramBlock(*bridge), original);
    }
}

// Byte 17 of the block, well away from flag byte 243, so the case passes only if the comparison
// covers more than the flag.
constexpr long kOutsideFlag = static_cast<long>(kUpdateNvramAddress) + 17;

// The last three cases fail after the block was sent, and their six exchanges end with the second
// read: the old contents are not written back.
INSTANTIATE_TEST_SUITE_P(
    Failures, NvramFailure,
    ::testing::Values(
        FailureCase{.name = "FirstReadFails",
                    .fault = Fault{SimCommand::GetNvram, 1},
                    .corruptWriteAt = -1,
                    .exchanges = 2,
                    .debugLine = "Get NVRAM Fail.",
                    .written = false},
        // A block delivered in part would write zeros over the bytes that did not arrive.
        FailureCase{.name = "FirstReadShort",
                    .fault = Fault{SimCommand::GetNvram, 1, FaultKind::ShortData, 300},
                    .corruptWriteAt = -1,
                    .exchanges = 2,
                    .debugLine = "Get NVRAM Fail.",
                    .written = false},
        FailureCase{.name = "FirstReadCheckCondition",
                    .fault = Fault{SimCommand::GetNvram, 1, FaultKind::CheckCondition},
                    .corruptWriteAt = -1,
                    .exchanges = 2,
                    .debugLine = "Get NVRAM Fail.",
                    .written = false},
        FailureCase{.name = "WriteFails",
                    .fault = Fault{SimCommand::SetNvram, 1},
                    .corruptWriteAt = -1,
                    .exchanges = 4,
                    .debugLine = "Set NVRAM Fail.",
                    .written = false},
        FailureCase{.name = "SecondReadFails",
                    .fault = Fault{SimCommand::GetNvram, 2},
                    .corruptWriteAt = -1,
                    .exchanges = 6,
                    .debugLine = "Get NVRAM Fail.",
                    .written = true},
        FailureCase{.name = "SecondReadShort",
                    .fault = Fault{SimCommand::GetNvram, 2, FaultKind::ShortData, 0},
                    .corruptWriteAt = -1,
                    .exchanges = 6,
                    .debugLine = "Get NVRAM Fail.",
                    .written = true},
        FailureCase{.name = "StoredBlockDiffersOutsideTheFlag",
                    .fault = std::nullopt,
                    .corruptWriteAt = kOutsideFlag,
                    .exchanges = 6,
                    .debugLine = "Compare Fail.",
                    .written = true}),
    CaseName());

}  // namespace

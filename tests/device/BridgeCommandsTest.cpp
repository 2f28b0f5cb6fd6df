// The bridge command set: the exchange each command makes, the REQUEST SENSE after a failed
// buffer command, WaitReady, CheckXdataRevision and the ReadChipName precondition.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TransportDoubles.h"
#include "support/CaseName.h"
#include "support/SimFixture.h"

namespace {

// Runs each bridge command against a simulated bridge and compares the recorded exchanges as text:
// command name, direction, CDB bytes, transfer length, timeout, open mode and outcome. The fixture
// attaches a bridge at this path; tests alter its model state, or queue faults and open refusals
// on its disk, before they call through ide. The return value is then checked together with what
// io recorded. The case tables hold the data, so one test body serves many cases. Arrangement has
// to precede the call, since the model reacts while the command runs.
constexpr const char* kPath = "usbstor#/dev/sg2";

// bridge changes what the model answers, disk changes whether and how a request gets through; both
// belong to the same simulated device. GoogleTest builds a new fixture for each test, so faults
// and recorded exchanges do not carry over.
class BridgeTest : public SimFixture {
protected:
    std::shared_ptr<SimBridge> bridge = io.AttachBridge(kPath, SimBridge::Enclosure());
    // Must stay below bridge: members are initialised in declaration order, and the disk can be
    // found once AttachBridge has put it at kPath.
    SimDisk& disk = *io.Find(kPath);

    std::vector<std::string> Lines() const { return io.ExchangeLines(); }
    int Count(const char* command) const {
        const auto names = io.CommandNames();
        return static_cast<int>(std::count(names.begin(), names.end(), command));
    }
};

// Recorded lines end with the path, which the tables leave out. "OPEN rw -> REFUSED" becomes "OPEN
// rw -> REFUSED @usbstor#/dev/sg2".
std::string At(const std::string& exchange) {
    return exchange + " @" + kPath;
}

// --- One exchange per command -----------------------------------------------------------

using Send = std::function<int(IDEAccess&)>;

// One command with its arguments bound in send, the value it returns and the single line it
// leaves. In the line, len= is the length requested and the last number is the count moved, so the
// two can differ: INQUIRY for 296 bytes ends in GOOD 40.
struct CommandCase {
    const char* name;
    Send send;
    int result;
    std::string line;
    // Runs before the command is sent. WriteBufferLoader uses it to clear info[6]: with that byte
    // zero the model accepts mode 6 but refuses mode 0x0E, as WriteCheckCondition below expects.
    // The default does nothing, because calling an empty std::function would throw.
    std::function<void(SimBridge&)> setup = [](SimBridge&) {};
};

std::vector<std::uint8_t> replyBuffer(65536);
const std::vector<std::uint8_t> kData(65536, 0x5A);

// The lines pin down where each argument lands in the CDB. Multi-byte fields are big-endian:
// GetNvram at 0x11000 for 512 bytes puts 02 00 in bytes 3..4 and 01 10 00 in bytes 8..10. A value
// too wide for its field is cut, not refused: an INQUIRY length of 0x128 leaves 0x28 in byte 4
// while the transfer still asks for 296 bytes. A SetNvram sub code of 0xFF goes out as 87, which
// the model answers with CHECK.
std::vector<CommandCase> CommandCases() {
    return {
        {"Inquiry", [](IDEAccess& c) { return c.Inquiry(kPath, replyBuffer.data(), 40); }, 1,
         "INQUIRY in [12 00 00 00 28 00 00 00 00 00 00 00] len=40 10s rw -> GOOD 40"},
        {"InquiryLengthBeyondItsField",
         [](IDEAccess& c) { return c.Inquiry(kPath, replyBuffer.data(), 0x128); }, 1,
         "INQUIRY in [12 00 00 00 28 00 00 00 00 00 00 00] len=296 10s rw -> GOOD 40"},
        {"RequestSense", [](IDEAccess& c) { return c.RequestSense(kPath); }, 1,
         "REQUEST_SENSE in [03 00 00 00 12 00 00 00 00 00 00 00] len=18 10s rw -> GOOD 18"},
        {"ReadBridgeInfo",
         [](IDEAccess& c) {
             std::uint32_t transferred = 0;
             return c.ReadBridgeInfo(kPath, replyBuffer.data(), 16, transferred);
         },
         1, "BRIDGE_INFO in [E0 F4 E7 00 00 00 00 00 00 00 00 00] len=16 10s rw -> GOOD 16"},
        {"ReadBridgeInfo12",
         [](IDEAccess& c) {
             std::uint32_t transferred = 0;
             return c.ReadBridgeInfo(kPath, replyBuffer.data(), 12, transferred);
         },
         1, "BRIDGE_INFO in [E0 F4 E7 00 00 00 00 00 00 00 00 00] len=12 10s rw -> GOOD 12"},
        {"ReadBridgeInfoAlt",
         [](IDEAccess& c) {
             std::uint32_t transferred = 0;
             return c.ReadBridgeInfoAlt(kPath, replyBuffer.data(), 16, transferred);
         },
         1, "BRIDGE_INFO_ALT in [FE F4 E7 00 00 00 00 00 00 00 00 00] len=16 10s rw -> GOOD 16"},
        {"ReadBridgeId", [](IDEAccess& c) { return c.ReadBridgeId(kPath, replyBuffer.data()); }, 1,
         "BRIDGE_ID in [DF 10 00 00 02 00 00 00 00 00 00 FF] len=2 10s rw -> GOOD 2"},
        {"ReadBusyStatus", [](IDEAccess& c) { return c.ReadBusyStatus(kPath, replyBuffer.data()); },
         1, "BUSY_STATUS in [FF 04 12 00 00 00 00 00 00 00 00 00] len=2 10s rw -> GOOD 1"},
        {"ReadFlashId", [](IDEAccess& c) { return c.ReadFlashId(kPath, replyBuffer.data()); }, 1,
         "FLASH_ID in [FF 04 15 04 00 00 00 00 00 00 00 00] len=4 10s rw -> GOOD 4"},
        {"ReadFlashType", [](IDEAccess& c) { return c.ReadFlashType(kPath, replyBuffer.data()); },
         1, "FLASH_TYPE in [FF 04 23 04 00 00 00 00 00 00 00 00] len=4 10s rw -> GOOD 4"},
        {"ReadChipName40",
         [](IDEAccess& c) { return c.ReadChipName(kPath, replyBuffer.data(), 40); }, 1,
         "CHIP_NAME in [FF 04 30 08 00 00 00 00 00 00 00 00] len=40 10s rw -> GOOD 40"},
        {"ReadChipName8", [](IDEAccess& c) { return c.ReadChipName(kPath, replyBuffer.data(), 8); },
         1, "CHIP_NAME in [FF 04 30 08 00 00 00 00 00 00 00 00] len=8 10s rw -> GOOD 8"},
        {"GetNvram",
         [](IDEAccess& c) { return c.GetNvram(kPath, 0x11000, replyBuffer.data(), 512); }, 1,
         "GET_NVRAM in [DF 10 00 02 00 00 00 00 01 10 00 FA] len=512 10s rw -> GOOD 512"},
        {"SetNvramSubCode1",
         [](IDEAccess& c) { return c.SetNvram(kPath, 0x11000, kData.data(), 512, 1); }, 1,
         "SET_NVRAM out [DF 01 00 02 00 00 00 00 01 10 00 FB] len=512 50s excl -> GOOD 512"},
        {"SetNvramSubCode3", [](IDEAccess& c) { return c.SetNvram(kPath, 0, nullptr, 0, 3); }, 1,
         "SET_NVRAM out [DF 03 00 00 00 00 00 00 00 00 00 FB] len=0 100s excl -> GOOD 0"},
        {"SetNvramSubCodeMasked",
         [](IDEAccess& c) { return c.SetNvram(kPath, 0x11000, kData.data(), 512, 0xFF); }, 0,
         "SET_NVRAM out [DF 87 00 02 00 00 00 00 01 10 00 FB] len=512 50s excl -> CHECK 0"},
        {"ReadXdata",
         [](IDEAccess& c) { return c.ReadXdata(kPath, replyBuffer.data(), 0xFDB0, 4); }, 1,
         "READ_XDATA in [DF 10 00 00 04 00 FD B0 00 00 00 FD] len=4 10s rw -> GOOD 4"},
        {"VendorB5Read",
         [](IDEAccess& c) { return c.VendorB5Read(kPath, 0x64, 0x01, replyBuffer.data(), 512); }, 1,
         "VENDOR_B5 in [B5 00 00 00 00 64 00 00 01 00 00 00] len=512 10s rw -> GOOD 512"},
        {"ReadBufferDescriptor",
         [](IDEAccess& c) { return c.ReadBufferCmd(kPath, 3, 0, 0, replyBuffer.data(), 4); }, 1,
         "READ_BUFFER in [3C 03 00 00 00 00 00 00 04 00] len=4 10s rw -> GOOD 4"},
        {"ReadBufferData",
         [](IDEAccess& c) { return c.ReadBufferCmd(kPath, 1, 0, 1024, replyBuffer.data(), 1024); },
         1, "READ_BUFFER in [3C 01 00 00 04 00 00 04 00 00] len=1024 10s rw -> GOOD 1024"},
        {"ReadBufferFieldsBeyond24Bits",
         [](IDEAccess& c) {
             // Needs a buffer of its own: kMaxTransferLength is 16777216 bytes and replyBuffer
             // holds 65536.
             std::vector<std::uint8_t> largest(kMaxTransferLength);
             // Offset and length keep their low 24 bits in the CDB: 0x01000400 becomes 00 04 00,
             // and the length 0x1000000 becomes 00 00 00. The transfer itself keeps the full
             // length, and the model returns the 4 descriptor bytes.
             return c.ReadBufferCmd(kPath, 3, 1, 0x01000400, largest.data(), kMaxTransferLength);
         },
         1, "READ_BUFFER in [3C 03 01 00 04 00 00 00 00 00] len=16777216 10s rw -> GOOD 4"},
        {"WriteBufferPiece",
         [](IDEAccess& c) { return c.WriteBufferCmd(kPath, 0, 0x0E, kData.data(), 0x10000, 1024); },
         1, "WRITE_BUFFER out [3B 0E 00 01 00 00 00 04 00 00] len=1024 50s excl -> GOOD 1024"},
        {"WriteBufferLoader",
         [](IDEAccess& c) { return c.WriteBufferCmd(kPath, 0, 6, kData.data(), 0, 65536); }, 1,
         "WRITE_BUFFER out [3B 06 00 00 00 00 01 00 00 00] len=65536 50s excl -> GOOD 65536",
         [](SimBridge& b) { b.info[6] = 0; }},
    };
}

class CommandTest : public BridgeTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsItsCdbInOneExchange) {
    const CommandCase& c = GetParam();
    c.setup(*bridge);
    EXPECT_EQ(c.send(ide), c.result);
    // Comparing the whole vector also rules out a second exchange, such as a retry. The CHECK in
    // SetNvramSubCodeMasked is not followed by a REQUEST SENSE, unlike a failed buffer command.
    EXPECT_EQ(Lines(), std::vector<std::string>{At(c.line)});
    EXPECT_EQ(io.OpenHandles(), 0);
}

TEST_P(CommandTest, FailsWhenItsRequestFails) {
    const CommandCase& c = GetParam();
    c.setup(*bridge);
    // No command is named, so the fault hits the first request of whatever kind.
    disk.faults.push_back({std::nullopt, 1, FaultKind::RequestFails});
    EXPECT_EQ(c.send(ide), 0);
    // Guards the index below. The first line alone is compared because the READ BUFFER and WRITE
    // BUFFER cases add a REQUEST SENSE after it.
    ASSERT_FALSE(Lines().empty());
    EXPECT_NE(Lines()[0].find("-> FAILED 0"), std::string::npos) << Lines()[0];
}

TEST_P(CommandTest, FailsWhenThePathCannotBeOpened) {
    const CommandCase& c = GetParam();
    // The open is refused before a CDB reaches the model, so c.setup would have no effect and is
    // left out.
    disk.present = false;
    EXPECT_EQ(c.send(ide), 0);
    ASSERT_FALSE(Lines().empty());
    EXPECT_NE(Lines()[0].find("REFUSED"), std::string::npos) << Lines()[0];
}

INSTANTIATE_TEST_SUITE_P(Bridge, CommandTest, ::testing::ValuesIn(CommandCases()), CaseName());

// Uses a target that fills the whole reply, since the bridge model returns one byte for this
// command and could not show a second one being passed on. The request asks for two bytes, the
// second is dropped, and status[1] keeps its 0xCC.
TEST_F(BridgeTest, ReadBusyStatusGivesItsCallerExactlyOneByte) {
    auto target = std::make_shared<PatternTarget>();
    io.Attach("usbstor#/dev/sg3", target);
    std::uint8_t status[2] = {0xCC, 0xCC};
    EXPECT_EQ(ide.ReadBusyStatus("usbstor#/dev/sg3", status), 1);
    EXPECT_EQ(status[0], PatternTarget::PatternByte(0));
    EXPECT_EQ(status[1], 0xCC);
}

// A short reply still counts as success, and the caller learns its size from the count: 10 and
// then 7 of the 16 bytes asked for. The 7 shows that the count is not rounded to an even number.
TEST_F(BridgeTest, ReadBridgeInfoHandsTheMovedCountThrough) {
    disk.faults.push_back({SimCommand::BridgeInfo, 1, FaultKind::ShortData, 10});
    disk.faults.push_back({SimCommand::BridgeInfoAlt, 1, FaultKind::ShortData, 7});
    std::uint8_t info[16] = {};
    std::uint32_t transferred = 0;
    EXPECT_EQ(ide.ReadBridgeInfo(kPath, info, 16, transferred), 1);
    EXPECT_EQ(transferred, 10u);
    EXPECT_EQ(info[9], '6');
    EXPECT_EQ(info[10], 0);
    EXPECT_EQ(ide.ReadBridgeInfoAlt(kPath, info, 16, transferred), 1);
    EXPECT_EQ(transferred, 7u);
}

// --- REQUEST SENSE after a failed READ BUFFER or WRITE BUFFER ---------------------------

struct BufferFailureCase {
    const char* name;
    bool write;
    std::function<void(SimBridge&, SimDisk&)> arrange;
    std::vector<std::string> lines;
};

class BufferFailureTest : public BridgeTest,
                          public ::testing::WithParamInterface<BufferFailureCase> {};

// The sense request follows whatever made the command fail, even a refused open, and its own
// success does not change the result of 0.
TEST_P(BufferFailureTest, IsFollowedByExactlyOneRequestSense) {
    const BufferFailureCase& c = GetParam();
    c.arrange(*bridge, disk);
    std::vector<std::uint8_t> data(1024);
    // The mode is the third argument here but the second of ReadBufferCmd, and lands in CDB byte 1
    // in both: 3B 0E and 3C 01.
    const int result = c.write ? ide.WriteBufferCmd(kPath, 0, 0x0E, data.data(), 0, 1024)
                               : ide.ReadBufferCmd(kPath, 1, 0, 0, data.data(), 1024);
    EXPECT_EQ(result, 0);
    std::vector<std::string> expected;
    for (const auto& line : c.lines) {
        expected.push_back(At(line));
    }
    EXPECT_EQ(Lines(), expected);
}

// The open mode is rw even after an exclusive write, so the sense request gets through while
// another program holds the device.
const std::string kSenseGood =
    "REQUEST_SENSE in [03 00 00 00 12 00 00 00 00 00 00 00] len=18 10s rw -> GOOD 18";

INSTANTIATE_TEST_SUITE_P(
    Bridge, BufferFailureTest,
    ::testing::Values(
        BufferFailureCase{
            "ReadRequestFails",
            false,
            [](SimBridge&, SimDisk& d) {
                // Limited to READ BUFFER so that the REQUEST SENSE behind it succeeds.
                d.faults.push_back({SimCommand::ReadBuffer, 1, FaultKind::RequestFails});
            },
            {"READ_BUFFER in [3C 01 00 00 00 00 00 04 00 00] len=1024 10s rw -> FAILED 0",
             kSenseGood}},
        BufferFailureCase{
            "ReadCheckCondition",
            false,
            [](SimBridge&, SimDisk& d) {
                d.faults.push_back({SimCommand::ReadBuffer, 1, FaultKind::CheckCondition});
            },
            {"READ_BUFFER in [3C 01 00 00 00 00 00 04 00 00] len=1024 10s rw -> CHECK 0",
             kSenseGood}},
        BufferFailureCase{
            "WriteCheckCondition",
            true,
            [](SimBridge& b, SimDisk&) { b.info[6] = 0; },  // ROM mode, no loader
            {"WRITE_BUFFER out [3B 0E 00 00 00 00 00 04 00 00] len=1024 50s excl -> CHECK 0",
             kSenseGood}},
        BufferFailureCase{"WriteHeldByAnotherProgram",
                          true,
                          [](SimBridge&, SimDisk& d) { d.heldByOtherProgram = true; },
                          {"OPEN excl -> REFUSED", kSenseGood}},
        BufferFailureCase{"ReadDeviceGone",
                          false,
                          [](SimBridge&, SimDisk& d) { d.present = false; },
                          {"OPEN rw -> REFUSED", "OPEN rw -> REFUSED"}}),
    CaseName());

// --- WaitReady ----------------------------------------------------------------------------

struct WaitCase {
    const char* name;
    std::vector<std::uint8_t> busy;  // successive status bytes, 0 once used up
    std::optional<Fault> fault;
    bool gone;
    // 1 means stop waiting, which also covers a failed read and a path that cannot be opened; 0 is
    // left for a device that stays busy through the whole bound.
    int result;
    int reads;
    int sleeps;
};

class WaitReadyTest : public BridgeTest, public ::testing::WithParamInterface<WaitCase> {};

// The bound is one read plus 502 repeats, with 10 ms before each repeat. With Busy(501) the 502nd
// read gives 0 after 501 sleeps; with Busy(502) the 503rd and last read does. Busy(1000) is still
// busy there, so the call gives up after 5020 ms, with no sleep behind the last read.
TEST_P(WaitReadyTest, PollsTheBusyBitWithinItsBound) {
    const WaitCase& c = GetParam();
    bridge->busySequence = c.busy;
    if (c.fault) {
        disk.faults.push_back(*c.fault);
    }
    disk.present = !c.gone;

    EXPECT_EQ(ide.WaitReady(kPath), c.result);
    EXPECT_EQ(Count("BUSY_STATUS"), c.reads);
    EXPECT_EQ(io.SleepCalls(), c.sleeps);
    EXPECT_EQ(io.SleptMs(), 10u * static_cast<unsigned>(c.sleeps));
    EXPECT_EQ(clock.NowMs(), 10u * static_cast<unsigned>(c.sleeps));
    // No other exchange may go out. A path that cannot be opened leaves one line for the refused
    // open and is not tried again.
    EXPECT_EQ(Lines().size(), static_cast<std::size_t>(c.gone ? 1 : c.reads));
}

std::vector<std::uint8_t> Busy(std::size_t reads) {
    // Round brackets ask for the given number of bytes of value 1; braces would be read as a list
    // of two values.
    return std::vector<std::uint8_t>(reads, 1);
}

INSTANTIATE_TEST_SUITE_P(Bridge, WaitReadyTest,
                         ::testing::Values(WaitCase{.name = "ReadyAtOnce",
                                                    .busy = {},
                                                    .fault = {},
                                                    .gone = false,
                                                    .result = 1,
                                                    .reads = 1,
                                                    .sleeps = 0},
                                           WaitCase{.name = "OnlyBitZeroMeansBusy",
                                                    .busy = {0xFE},
                                                    .fault = {},
                                                    .gone = false,
                                                    .result = 1,
                                                    .reads = 1,
                                                    .sleeps = 0},
                                           WaitCase{.name = "NeverReady",
                                                    .busy = Busy(1000),
                                                    .fault = {},
                                                    .gone = false,
                                                    .result = 0,
                                                    .reads = 503,
                                                    .sleeps = 502},
                                           WaitCase{.name = "ReadyAtThe501stRepeat",
                                                    .busy = Busy(501),
                                                    .fault = {},
                                                    .gone = false,
                                                    .result = 1,
                                                    .reads = 502,
                                                    .sleeps = 501},
                                           WaitCase{.name = "ReadyAtTheLastRepeat",
                                                    .busy = Busy(502),
                                                    .fault = {},
                                                    .gone = false,
                                                    .result = 1,
                                                    .reads = 503,
                                                    .sleeps = 502},
                                           WaitCase{.name = "FailedReadCountsAsReady",
                                                    .busy = Busy(1000),
                                                    .fault = Fault{SimCommand::BusyStatus, 3,
                                                                   FaultKind::RequestFails},
                                                    .gone = false,
                                                    .result = 1,
                                                    .reads = 3,
                                                    .sleeps = 2},
                                           WaitCase{.name = "PathThatCannotBeOpened",
                                                    .busy = Busy(1000),
                                                    .fault = {},
                                                    .gone = true,
                                                    .result = 1,
                                                    .reads = 0,
                                                    .sleeps = 0}),
                         CaseName());

// --- CheckXdataRevision -------------------------------------------------------------------

struct RevisionCase {
    const char* name;
    std::uint8_t revision;
    // When set, fails the one READ XDATA. Both failure cases use 0xB4, which would pass if it were
    // read, so their 0 comes from the failure.
    std::optional<FaultKind> fault;
    int result;
};

class XdataRevisionTest : public BridgeTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(XdataRevisionTest, ComparesByteOneWith0xB4) {
    const RevisionCase& c = GetParam();
    // Byte 0 gets a value that would pass, so a check of the wrong byte would turn the B3 case
    // into 1. 0xB4 itself is enough: 0xB3 gives 0, while 0xB4 and 0xFF give 1.
    bridge->xdata[0xFDB0] = 0xFF;
    bridge->xdata[0xFDB1] = c.revision;
    if (c.fault) {
        disk.faults.push_back({SimCommand::ReadXdata, 1, *c.fault});
    }
    EXPECT_EQ(ide.CheckXdataRevision(kPath), c.result);
    ASSERT_EQ(Lines().size(), 1u);
    // rfind at position 0 tests for a prefix. The rest of the line is left out because the outcome
    // differs between the cases.
    EXPECT_EQ(Lines()[0].rfind("READ_XDATA in [DF 10 00 00 04 00 FD B0 00 00 00 FD] len=4", 0), 0u)
        << Lines()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, XdataRevisionTest,
    ::testing::Values(RevisionCase{"B3", 0xB3, {}, 0}, RevisionCase{"B4", 0xB4, {}, 1},
                      RevisionCase{"FF", 0xFF, {}, 1},
                      RevisionCase{"ReadFails", 0xB4, FaultKind::RequestFails, 0},
                      RevisionCase{"CheckCondition", 0xB4, FaultKind::CheckCondition, 0}),
    CaseName());

// --- ReadChipName precondition --------------------------------------------------------------

using ReadChipNameDeathTest = BridgeTest;

// EXPECT_DEATH makes the call in a child process and searches its standard error for the text, so
// the fixture here is unaffected. A length of 8 is still accepted, as the ReadChipName8 case
// shows.
TEST_F(ReadChipNameDeathTest, LengthBelowEightStopsTheProgram) {
    std::uint8_t name[8] = {};
    EXPECT_DEATH(ide.ReadChipName(kPath, name, 7),
                 "Assertion failed: length >= 0x08, file IDEAccess, line 1560");
}

}  // namespace

// The pass-through transport: the request block it builds, the transfer-length and timeout
// rules, what reaches the caller on each outcome, and requests it refuses.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TransportDoubles.h"
#include "support/CaseName.h"
#include "support/SimFixture.h"

namespace {

constexpr const char* kPath = "usbstor#/dev/sg1";
// No test attaches a disk here, so opening it is refused.
constexpr const char* kAbsentPath = "usbstor#/dev/sg9";
// Differs from zero, so the tests can tell a byte the transport cleared from one it did not write.
constexpr std::uint8_t kFill = 0xCC;
// Preset for the transferred count. It separates a call that left the count alone from one that
// set it to 0.
constexpr std::uint32_t kUntouched = 0xDEAD;
// Extra bytes behind the caller's buffer that show an overrun, for instance when a one-byte read
// is carried out as a two-byte transfer.
constexpr std::size_t kGuardBytes = 4;

// A data-in CDB (bridge information) and the data-out CDBs the timeout rule tells apart.
const std::vector<std::uint8_t> kInCdb = Bytes({0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
// 0xDF with 3 in byte 1 and 0xFB in byte 11, twelve bytes long: sent as data-out, this is the
// combination that gets the long timeout.
const std::vector<std::uint8_t> kSubCode3Cdb = Bytes({0xDF, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB});
const std::vector<std::uint8_t> kSubCode1Cdb = Bytes({0xDF, 1, 0, 2, 0, 0, 0, 0, 1, 0x10, 0, 0xFB});
const std::vector<std::uint8_t> kWriteBufferCdb = Bytes({0x3B, 0x0E, 0, 0, 0, 0, 0, 4, 0, 0});

// Requests run from transport through inspecting and io to the disk and its target. The tests can
// thus look at the block as the transport built it, at the recorded exchange, and at what the
// device received.
class TransportTest : public SimFixture {
protected:
    std::shared_ptr<PatternTarget> target = std::make_shared<PatternTarget>();
    // Attaches the target while the fixture is built, so target must be declared above. The
    // reference lets a test add faults or mark the disk as held.
    SimDisk& disk = io.Attach(kPath, target);
    InspectingIo inspecting{io};
    IDEAccess transport{inspecting};

    // Takes the CDB length from the vector, cast to the eight bits the transport accepts. Tests
    // that need a null CDB or a length that does not match the data call the transport directly.
    int In(const char* path, const std::vector<std::uint8_t>& cdb, void* destination,
           std::uint32_t length, std::uint32_t& transferred) {
        return transport.PassThroughIn(path, cdb.data(), static_cast<std::uint8_t>(cdb.size()),
                                       destination, length, transferred);
    }
    int Out(const char* path, const std::vector<std::uint8_t>& cdb, const void* source,
            std::uint32_t length, std::uint32_t& transferred) {
        return transport.PassThroughOut(path, cdb.data(), static_cast<std::uint8_t>(cdb.size()),
                                        source, length, transferred);
    }
    // One line per open or request that io recorded, so comparing the whole vector also proves
    // that nothing was retried or sent in addition.
    std::vector<std::string> Lines() const { return io.ExchangeLines(); }
};

// --- The request block -------------------------------------------------------------------

struct BlockCase {
    const char* name;
    bool in;
    std::vector<std::uint8_t> cdb;
    std::uint32_t length;
    std::uint32_t transferLength;
    std::uint32_t timeout;
};

// TransportTest already brings the gtest fixture base, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second one.
class RequestBlockTest : public TransportTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(RequestBlockTest, CarriesTheFieldsOfTheRequest) {
    const BlockCase& c = GetParam();
    // The guard bytes keep the vector from being empty, so even a case of length 0 passes a
    // non-null pointer. A null DataBuffer in the block is then the transport's doing.
    std::vector<std::uint8_t> data(c.length + kGuardBytes, 0x11);
    std::uint32_t transferred = 0;
    const int result = c.in ? In(kPath, c.cdb, data.data(), c.length, transferred)
                            : Out(kPath, c.cdb, data.data(), c.length, transferred);

    EXPECT_EQ(result, 1) << ::testing::PrintToString(Lines());
    // Stops the test here if no block was seen, because the next line takes a reference to the
    // first one.
    ASSERT_EQ(inspecting.seen.size(), 1u);
    const PassThroughDirect& r = inspecting.seen[0].fields;
    EXPECT_EQ(r.Length, sizeof(PassThroughDirect));
    EXPECT_EQ(r.ScsiStatus, 0);
    EXPECT_EQ(r.PathId, 0);
    EXPECT_EQ(r.TargetId, 1);
    EXPECT_EQ(r.Lun, 0);
    EXPECT_EQ(r.CdbLength, c.cdb.size());
    EXPECT_EQ(r.SenseInfoLength, 0);
    EXPECT_EQ(r.DataIn, c.in ? kScsiIoctlDataIn : kScsiIoctlDataOut);
    EXPECT_EQ(r.DataTransferLength, c.transferLength);
    EXPECT_EQ(r.TimeOutValue, c.timeout);
    // The offset is expected to be set even though the sense length is 0 and no sense data is
    // requested.
    EXPECT_EQ(r.SenseInfoOffset, 48u);
    std::vector<std::uint8_t> expectedCdb = c.cdb;
    // The Cdb field has a fixed width. The bytes behind a shorter CDB must be zero and not left
    // over from earlier memory.
    expectedCdb.resize(kMaxCdbLength, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(r.Cdb, r.Cdb + kMaxCdbLength), expectedCdb);
    EXPECT_EQ(inspecting.seen[0].blockAddress % kBufferAlignment, 0u);
    // Without a data phase the driver must get no buffer address at all, even though the caller
    // supplied one.
    if (c.transferLength == 0) {
        EXPECT_EQ(r.DataBuffer, nullptr);
    } else {
        ASSERT_NE(r.DataBuffer, nullptr);
        // The driver works on a separate aligned buffer. The caller's may be unaligned, and for a
        // one-byte request it is smaller than the two bytes that are moved.
        EXPECT_NE(r.DataBuffer, data.data()) << "the caller's buffer reached the driver";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.DataBuffer) % kBufferAlignment, 0u);
    }
    ASSERT_EQ(io.Exchanges().size(), 1u);
    // A data-in request shares the device with other programs, while a data-out request demands it
    // exclusively.
    EXPECT_EQ(io.Exchanges()[0].share, c.in ? ShareMode::ReadWrite : ShareMode::Exclusive);
    EXPECT_EQ(io.OpenHandles(), 0);
}

// Data-in gets 10 seconds whatever the CDB, even for the sub code 3 one. Data-out gets 50, or 100
// for the exact twelve-byte sub code 3 CDB. The last three cases each miss that rule in one point:
// ten bytes long, sixteen bytes long, or 0xFA in byte 11. A length of 1 is rounded up to 2, while
// 0, 2, 4, 512 and 1024 stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Transport, RequestBlockTest,
    ::testing::Values(BlockCase{.name = "InNoData",
                                .in = true,
                                .cdb = kInCdb,
                                .length = 0,
                                .transferLength = 0,
                                .timeout = 10},
                      BlockCase{.name = "InOneByteBecomesTwo",
                                .in = true,
                                .cdb = kInCdb,
                                .length = 1,
                                .transferLength = 2,
                                .timeout = 10},
                      BlockCase{.name = "InTwoBytes",
                                .in = true,
                                .cdb = kInCdb,
                                .length = 2,
                                .transferLength = 2,
                                .timeout = 10},
                      BlockCase{.name = "In512",
                                .in = true,
                                .cdb = kInCdb,
                                .length = 512,
                                .transferLength = 512,
                                .timeout = 10},
                      BlockCase{.name = "InWithSubCode3Cdb",
                                .in = true,
                                .cdb = kSubCode3Cdb,
                                .length = 4,
                                .transferLength = 4,
                                .timeout = 10},
                      BlockCase{.name = "OutSubCode3NoData",
                                .in = false,
                                .cdb = kSubCode3Cdb,
                                .length = 0,
                                .transferLength = 0,
                                .timeout = 100},
                      BlockCase{.name = "OutSubCode1",
                                .in = false,
                                .cdb = kSubCode1Cdb,
                                .length = 512,
                                .transferLength = 512,
                                .timeout = 50},
                      BlockCase{.name = "OutOneByteBecomesTwo",
                                .in = false,
                                .cdb = kSubCode1Cdb,
                                .length = 1,
                                .transferLength = 2,
                                .timeout = 50},
                      BlockCase{.name = "OutWriteBuffer",
                                .in = false,
                                .cdb = kWriteBufferCdb,
                                .length = 1024,
                                .transferLength = 1024,
                                .timeout = 50},
                      BlockCase{.name = "OutSubCode3BytesInTenByteCdb",
                                .in = false,
                                .cdb = Bytes({0xDF, 3, 0, 0, 0, 0, 0, 0, 0, 0xFB}),
                                .length = 0,
                                .transferLength = 0,
                                .timeout = 50},
                      BlockCase{
                          .name = "OutSubCode3BytesInSixteenByteCdb",
                          .in = false,
                          .cdb = Bytes({0xDF, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB, 0, 0, 0, 0}),
                          .length = 0,
                          .transferLength = 0,
                          .timeout = 50},
                      BlockCase{.name = "OutSubCode3OtherFunction",
                                .in = false,
                                .cdb = Bytes({0xDF, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFA}),
                                .length = 0,
                                .transferLength = 0,
                                .timeout = 50}),
    CaseName());

// --- What reaches the caller of a data-in request -------------------------------------------

struct CopyCase {
    const char* name;
    std::uint32_t length;
    bool absent = false;  // nothing behind the path: the open fails
    std::optional<FaultKind> fault = {};
    std::uint32_t shortBytes = 0;
    std::uint8_t deviceStatus = kScsiStatusGood;
    std::optional<std::uint32_t> deviceBytes = {};
    int result;
    std::optional<std::uint32_t> patternBytes;  // unset: the buffer is untouched
    std::uint32_t transferred;
    // The single exchange line expected, written from the transport's side: its len is the rounded
    // transfer length and not the caller's.
    std::string line;
};

class CopyRuleTest : public TransportTest, public ::testing::WithParamInterface<CopyCase> {};

// Compares the buffer including its guard bytes, so the same check covers the data that arrived,
// the zeros behind it and any write past the requested length.
TEST_P(CopyRuleTest, CallerReceivesWhatArrivedAndZerosElsewhere) {
    const CopyCase& c = GetParam();
    if (c.fault) {
        // No command is named, so the fault is not tied to a particular CDB and strikes the one
        // request the test sends.
        disk.faults.push_back({std::nullopt, 1, *c.fault, c.shortBytes});
    }
    target->status = c.deviceStatus;
    target->replyBytes = c.deviceBytes;
    std::vector<std::uint8_t> buffer(c.length + kGuardBytes, kFill);
    std::uint32_t transferred = kUntouched;

    EXPECT_EQ(In(c.absent ? kAbsentPath : kPath, kInCdb, buffer.data(), c.length, transferred),
              c.result);

    std::vector<std::uint8_t> expected(c.length + kGuardBytes, kFill);
    // patternBytes set to 0 and left unset mean different things: 0 expects the buffer cleared,
    // unset expects it as it was. For ShortData, bytes 0 to 4 hold the pattern, 5 to 15 are zero,
    // and the guard bytes 16 to 19 stay 0xCC.
    if (c.patternBytes) {
        for (std::uint32_t i = 0; i < c.length; ++i) {
            expected[i] = i < *c.patternBytes ? PatternTarget::PatternByte(i) : 0;
        }
    }
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(transferred, c.transferred);
    EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(io.OpenHandles(), 0);
}

// The text form of kInCdb as the exchange lines print it. The two have to be changed together.
const std::string kInCdbText = "[E0 F4 E7 00 00 00 00 00 00 00 00 00]";

// A failed request still counts as carried out: the buffer is cleared, the count is set, and data
// that came before a check condition is handed over although the result is 0. A failed open leaves
// buffer and count alone. In the one-byte case the count is 2, the bytes moved, while the caller's
// buffer receives 1.
INSTANTIATE_TEST_SUITE_P(
    Transport, CopyRuleTest,
    ::testing::Values(CopyCase{.name = "Good",
                               .length = 16,
                               .result = 1,
                               .patternBytes = 16,
                               .transferred = 16,
                               .line = "BRIDGE_INFO in " + kInCdbText +
                                       " len=16 10s rw -> GOOD 16 @usbstor#/dev/sg1"},
                      CopyCase{.name = "OneByteReachesTheCaller",
                               .length = 1,
                               .result = 1,
                               .patternBytes = 1,
                               .transferred = 2,
                               .line = "BRIDGE_INFO in " + kInCdbText +
                                       " len=2 10s rw -> GOOD 2 @usbstor#/dev/sg1"},
                      CopyCase{.name = "ShortData",
                               .length = 16,
                               .fault = FaultKind::ShortData,
                               .shortBytes = 5,
                               .result = 1,
                               .patternBytes = 5,
                               .transferred = 5,
                               .line = "BRIDGE_INFO in " + kInCdbText +
                                       " len=16 10s rw -> GOOD 5 @usbstor#/dev/sg1"},
                      CopyCase{.name = "RequestFails",
                               .length = 16,
                               .fault = FaultKind::RequestFails,
                               .result = 0,
                               .patternBytes = 0,
                               .transferred = 0,
                               .line = "BRIDGE_INFO in " + kInCdbText +
                                       " len=16 10s rw -> FAILED 0 @usbstor#/dev/sg1"},
                      CopyCase{.name = "CheckConditionWithoutData",
                               .length = 16,
                               .fault = FaultKind::CheckCondition,
                               .result = 0,
                               .patternBytes = 0,
                               .transferred = 0,
                               .line = "BRIDGE_INFO in " + kInCdbText +
                                       " len=16 10s rw -> CHECK 0 @usbstor#/dev/sg1"},
                      CopyCase{.name = "CheckConditionAfterSomeData",
                               .length = 16,
                               .deviceStatus = kScsiStatusCheckCondition,
                               .deviceBytes = 4,
                               .result = 0,
                               .patternBytes = 4,
                               .transferred = 4,
                               .line = "BRIDGE_INFO in " + kInCdbText +
                                       " len=16 10s rw -> CHECK 4 @usbstor#/dev/sg1"},
                      CopyCase{.name = "OpenFails",
                               .length = 16,
                               .absent = true,
                               .result = 0,
                               .patternBytes = {},
                               .transferred = kUntouched,
                               .line = "OPEN rw -> REFUSED @usbstor#/dev/sg9"}),
    CaseName());

// A null destination is accepted when length is 0, since nothing is copied. With a length of 4 the
// same pointer is refused, as the InNullDestination case shows.
TEST_F(TransportTest, NoDataPhaseLeavesANullBufferAlone) {
    std::uint32_t transferred = kUntouched;
    EXPECT_EQ(In(kPath, kInCdb, nullptr, 0, transferred), 1);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(Lines(), std::vector<std::string>{"BRIDGE_INFO in " + kInCdbText +
                                                " len=0 10s rw -> GOOD 0 @usbstor#/dev/sg1"});
}

TEST_F(TransportTest, MovedCountNeverExceedsTheTransferBuffer) {
    inspecting.reportedTransfer = 0xFFFFFFFF;  // a driver that claims more than it could move
    std::vector<std::uint8_t> buffer(1 + kGuardBytes, kFill);
    std::uint32_t transferred = 0;
    EXPECT_EQ(In(kPath, kInCdb, buffer.data(), 1, transferred), 1);
    // The request for 1 byte uses a transfer buffer of 2, and the claimed count is cut down to
    // that. Copying by the raw count would run far past both buffers.
    EXPECT_EQ(transferred, 2u);
    // Just the first pattern byte, 0xA0, reaches the caller. The second byte moved stays in the
    // transport's buffer and the guard bytes keep their fill.
    EXPECT_EQ(buffer, Bytes({0xA0, kFill, kFill, kFill, kFill}));
}

// --- What goes out on a data-out request ----------------------------------------------------

struct OutCase {
    const char* name;
    std::optional<std::vector<std::uint8_t>> source;
    std::uint32_t length;
    std::vector<std::uint8_t> sent;
};

class DataOutTest : public TransportTest, public ::testing::WithParamInterface<OutCase> {};

// The count reports what was moved and not what the caller gave: one byte of source goes out as
// two and is reported as 2.
TEST_P(DataOutTest, SendsTheCallersBytesPaddedWithZeros) {
    const OutCase& c = GetParam();
    std::uint32_t transferred = kUntouched;
    EXPECT_EQ(
        Out(kPath, kSubCode1Cdb, c.source ? c.source->data() : nullptr, c.length, transferred), 1);
    EXPECT_EQ(target->sent, c.sent);
    EXPECT_EQ(transferred, c.sent.size());
}

// The padding byte must be a zero and not whatever lies behind the caller's single byte. A null
// source is valid here and stands for length zeros, unlike a null destination on the way in.
INSTANTIATE_TEST_SUITE_P(
    Transport, DataOutTest,
    ::testing::Values(OutCase{"OneByteAndAZero", Bytes({0x5A}), 1, Bytes({0x5A, 0x00})},
                      OutCase{"FourBytes", Bytes({1, 2, 3, 4}), 4, Bytes({1, 2, 3, 4})},
                      OutCase{"NoSourceSendsZeros", std::nullopt, 512,
                              std::vector<std::uint8_t>(512, 0)}),
    CaseName());

TEST_F(TransportTest, DataOutFailsAtOnceWhenAnotherProgramHoldsTheDevice) {
    disk.heldByOtherProgram = true;
    const auto data = Bytes({1, 2, 3, 4});
    std::uint32_t transferred = kUntouched;
    EXPECT_EQ(Out(kPath, kSubCode1Cdb, data.data(), 4, transferred), 0);
    EXPECT_EQ(transferred, kUntouched);
    // The open is refused, so no request block gets as far as the driver and the count keeps its
    // preset.
    EXPECT_TRUE(inspecting.seen.empty());
    // A single line means the open was tried once, with no second attempt and no fallback to
    // shared access.
    EXPECT_EQ(Lines(), std::vector<std::string>{"OPEN excl -> REFUSED @usbstor#/dev/sg1"});

    // Reading shares the device and still works.
    std::uint8_t reply[4] = {};
    // The disk is still held by the other program at this point. The read succeeds because it
    // opens the device in shared mode.
    EXPECT_EQ(In(kPath, kInCdb, reply, 4, transferred), 1);
}

// --- Requests the transport refuses before it opens anything ----------------------------------

struct RefusedCase {
    const char* name;
    bool in;
    bool nullCdb;
    std::uint8_t cdbLength;
    bool nullBuffer;
    std::uint32_t length;
};

class RefusedRequestTest : public TransportTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, FailsWithoutTouchingDeviceOrBuffer) {
    const RefusedCase& c = GetParam();
    // One byte larger than the longest CDB allowed, so the too-long cases still describe memory
    // that exists.
    std::uint8_t cdb[kMaxCdbLength + 1] = {0xE0, 0xF4, 0xE7};
    // Just four bytes, even for the cases that claim more than kMaxTransferLength. The length
    // therefore has to be rejected before anything is copied or cleared.
    std::vector<std::uint8_t> buffer(kGuardBytes, kFill);
    const std::uint8_t* cdbArg = c.nullCdb ? nullptr : cdb;
    std::uint8_t* bufferArg = c.nullBuffer ? nullptr : buffer.data();
    std::uint32_t transferred = kUntouched;

    const int result =
        c.in ? transport.PassThroughIn(kPath, cdbArg, c.cdbLength, bufferArg, c.length, transferred)
             : transport.PassThroughOut(kPath, cdbArg, c.cdbLength, bufferArg, c.length,
                                        transferred);
    EXPECT_EQ(result, 0);
    // A bad request is turned down before the device is opened, so a refused data-out does not
    // briefly lock out other programs.
    EXPECT_EQ(inspecting.opens, 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kGuardBytes, kFill));
    EXPECT_EQ(transferred, kUntouched);
}

// Both limits are tested at the first value beyond them. There is no case for a null source on
// data-out, because that is a valid request which sends zeros.
INSTANTIATE_TEST_SUITE_P(Transport, RefusedRequestTest,
                         ::testing::Values(RefusedCase{.name = "InCdbTooLong",
                                                       .in = true,
                                                       .nullCdb = false,
                                                       .cdbLength = kMaxCdbLength + 1,
                                                       .nullBuffer = false,
                                                       .length = 4},
                                           RefusedCase{.name = "OutCdbTooLong",
                                                       .in = false,
                                                       .nullCdb = false,
                                                       .cdbLength = kMaxCdbLength + 1,
                                                       .nullBuffer = false,
                                                       .length = 4},
                                           RefusedCase{.name = "InNullCdb",
                                                       .in = true,
                                                       .nullCdb = true,
                                                       .cdbLength = 12,
                                                       .nullBuffer = false,
                                                       .length = 4},
                                           RefusedCase{.name = "OutNullCdb",
                                                       .in = false,
                                                       .nullCdb = true,
                                                       .cdbLength = 12,
                                                       .nullBuffer = false,
                                                       .length = 4},
                                           RefusedCase{.name = "InNullDestination",
                                                       .in = true,
                                                       .nullCdb = false,
                                                       .cdbLength = 12,
                                                       .nullBuffer = true,
                                                       .length = 4},
                                           RefusedCase{.name = "InAboveLargestDataPhase",
                                                       .in = true,
                                                       .nullCdb = false,
                                                       .cdbLength = 12,
                                                       .nullBuffer = false,
                                                       .length = kMaxTransferLength + 1},
                                           RefusedCase{.name = "OutAboveLargestDataPhase",
                                                       .in = false,
                                                       .nullCdb = false,
                                                       .cdbLength = 12,
                                                       .nullBuffer = false,
                                                       .length = kMaxTransferLength + 1}),
                         CaseName());

// The counterpart of the two cases above the limit: kMaxTransferLength itself is still allowed.
TEST_F(TransportTest, LargestDataPhaseGoesThrough) {
    std::vector<std::uint8_t> buffer(kMaxTransferLength);
    std::uint32_t transferred = 0;
    EXPECT_EQ(In(kPath, kInCdb, buffer.data(), kMaxTransferLength, transferred), 1);
    EXPECT_EQ(transferred, kMaxTransferLength);
    // Checking the last byte shows that the data was copied to the very end, which the count alone
    // would not prove.
    EXPECT_EQ(buffer.back(), PatternTarget::PatternByte(kMaxTransferLength - 1));
}

}  // namespace

/*
 * Runs the firmware download against a simulated bridge and checks its result together with the
 * commands it sent. A test first sets bridge state or plans faults, then calls UpdateFirmware or
 * ReadBackFirmware, and afterwards looks at the recorded exchanges and the bridge's staging
 * buffer. That order matters, because faults are matched by counting commands as they go out.
 * Small helpers build the expected log text, so whole conversations can be compared line by line.
 * Tests that need another image build their own resource store and downloader over the same
 * simulated bridge, so the recorded exchanges still cover them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/UpdateRig.h"

namespace {

// Inheriting from the rig lets tests use its bridge, io, ui, image and download directly.
// GoogleTest makes a new fixture object for each test, so fault counts and bridge state start
// fresh.
class FirmwareDownloadTest : public ::testing::Test, public UpdateRig {};

// Fills memory that a read-back must leave alone. It differs from both 0 and the 0x5A test data,
// so a stray write of either one shows.
constexpr std::uint8_t kUntouchedByte = 0xCC;

// Gives the log line of an exchange that fully succeeded: the same length appears as requested and
// as transferred, and the status is GOOD. The access mode follows the direction, shared "rw" for
// reads and "excl" for writes, so a comparison also checks how the device was opened.
std::string Line(const char* command, bool in, const std::string& cdb, std::uint32_t length,
                 std::uint32_t timeout) {
    // snprintf cuts a longer line short instead of overrunning the array, which would then show up
    // as a mismatch.
    char text[160];
    std::snprintf(text, sizeof text, "%s %s [%s] len=%u %us %s -> GOOD %u @%s", command,
                  in ? "in" : "out", cdb.c_str(), length, timeout, in ? "rw" : "excl", length,
                  kBridgePath);
    return text;
}

// Offset and length go out as three bytes each, highest first. Offset 1,024 is 0x000400, so the
// second piece's write reads "3B 0E 00 00 04 00 00 04 00 00".
std::string BufferCdb(int opcode, int mode, std::uint32_t offset, std::uint32_t length) {
    char text[40];
    // In C++ the shift binds tighter than the mask, so each term shifts first and then keeps one
    // byte. Values above 24 bits would lose their top byte.
    std::snprintf(text, sizeof text, "%02X %02X 00 %02X %02X %02X %02X %02X %02X 00", opcode, mode,
                  offset >> 16 & 0xFF, offset >> 8 & 0xFF, offset & 0xFF, length >> 16 & 0xFF,
                  length >> 8 & 0xFF, length & 0xFF);
    return text;
}

const std::string kBridgeInfoLine =
    Line("BRIDGE_INFO", true, "E0 F4 E7 00 00 00 00 00 00 00 00 00", 16, 10);
// Mode 3 with a length of 4 asks for the descriptor. The download and the read-back send the
// identical command, so one line serves both.
const std::string kDescriptorLine = Line("READ_BUFFER", true, BufferCdb(0x3C, 3, 0, 4), 4, 10);

// Each line has a fixed length of 1,024, so the total must be whole pieces. For 66,560 that gives
// 65 lines, the last at offset 65,536, which is 01 00 00 in the command. Writes are allowed 50
// seconds, reads 10.
void AppendPieces(std::vector<std::string>& lines, bool write, std::uint32_t total) {
    for (std::uint32_t offset = 0; offset < total; offset += kPieceSize) {
        lines.push_back(
            write ? Line("WRITE_BUFFER", false, BufferCdb(0x3B, 0x0E, offset, 1024), 1024, 50)
                  : Line("READ_BUFFER", true, BufferCdb(0x3C, 1, offset, 1024), 1024, 10));
    }
}

// Pins the complete conversation of an undisturbed update; the other tests depart from this
// sequence.
TEST_F(FirmwareDownloadTest, SuccessfulUpdateWritesAndReadsBack65PiecesAtTheirOffsets) {
    ASSERT_EQ(UpdateFirmware(), 1);

    // The full list has 1 + 1 + 65 + 1 + 65 = 133 lines: bridge information, descriptor, writes, a
    // second descriptor and the reads.
    std::vector<std::string> expected = {kBridgeInfoLine, kDescriptorLine};
    AppendPieces(expected, true, kImageDownloadLength);
    expected.push_back(kDescriptorLine);
    AppendPieces(expected, false, kImageDownloadLength);
    // Comparing the whole list also catches extra commands, a changed order and different
    // timeouts.
    EXPECT_EQ(io.ExchangeLines(), expected);

    // The bridge holds the first 66,560 image bytes; the last 512 were never sent.
    ASSERT_EQ(bridge->staging.size(), kImageDownloadLength);
    // This form of std::equal does not check the length of its second range. It relies on the size
    // assertion just before it and on the image being longer, 67,072 bytes against 66,560.
    EXPECT_TRUE(std::equal(bridge->staging.begin(), bridge->staging.end(), image.begin()));
    EXPECT_EQ(ui.Pumps(), 65);  // once after each accepted piece of the normal download
    // An update without failures must not wait anywhere.
    EXPECT_EQ(io.SleepCalls(), 0);
    EXPECT_EQ(io.OpenHandles(), 0);
}

// A place in the read-back where the bridge returns a wrong byte, and whether the update is still
// expected to succeed.
struct CorruptCase {
    long position;
    bool verifies;
};

class ReadBackCorruption : public FirmwareDownloadTest,
                           public ::testing::WithParamInterface<CorruptCase> {};

// Shows where the comparison has its gap, by moving a single wrong byte across the edges of it.
TEST_P(ReadBackCorruption, OnlyBytes512To1023AreLeftOutOfTheComparison) {
    // No limit on the number of times is set, so the wrong byte comes back in both attempts.
    bridge->corruptReadBackAt = GetParam().position;
    EXPECT_EQ(UpdateFirmware(), GetParam().verifies ? 1 : 0);
    // A failed comparison runs the second attempt, which fails the same way.
    EXPECT_EQ(Count(SimCommand::WriteBuffer), GetParam().verifies ? 65 : 130);
}

// The rows stand on both sides of each edge: 511 and 1,024 are compared, 512 and 1,023 are not.
// Bytes 0 and 66,559 are the ends of the verified span.
INSTANTIATE_TEST_SUITE_P(Positions, ReadBackCorruption,
                         ::testing::Values(CorruptCase{0, false}, CorruptCase{511, false},
                                           CorruptCase{512, true}, CorruptCase{700, true},
                                           CorruptCase{1023, true}, CorruptCase{1024, false},
                                           CorruptCase{66559, false}));

// One way to spoil the first attempt only. A row uses either the fault or the wrong byte.
struct FirstAttemptCase {
    const char* name;
    // Empty for the comparison case, in which the commands all succeed and only the data is wrong.
    std::optional<Fault> fault;
    bool corruptOnce;  // the first read-back returns a wrong byte
};

class SecondAttempt : public FirmwareDownloadTest,
                      public ::testing::WithParamInterface<FirstAttemptCase> {};

// Whatever ended the first attempt, the second must be complete and not resume where the first
// stopped.
TEST_P(SecondAttempt, SucceedsAfterTheFirstFailed) {
    const FirstAttemptCase& c = GetParam();
    if (c.fault) {
        PlanFault(*c.fault);
    }
    if (c.corruptOnce) {
        // Byte 2,000 lies outside the gap of 512 to 1,023, so the comparison does see it.
        bridge->corruptReadBackAt = 2000;
        // Without this limit the second read-back would be wrong too and the update would fail.
        bridge->corruptReadBackTimes = 1;
    }
    EXPECT_EQ(UpdateFirmware(), 1);
    EXPECT_TRUE(bridge->HoldsImage(image));
    // The second attempt starts over with its own descriptor read and all 65 pieces.
    const auto& lines = io.ExchangeLines();
    // The tail to look for has 1 + 65 + 1 + 65 = 132 lines. The bridge information is not among
    // them, since it is not read again.
    std::vector<std::string> secondAttempt = {kDescriptorLine};
    AppendPieces(secondAttempt, true, kImageDownloadLength);
    secondAttempt.push_back(kDescriptorLine);
    AppendPieces(secondAttempt, false, kImageDownloadLength);
    // Has to be an ASSERT: with fewer lines than expected, the subtraction below would step in
    // front of the list's beginning.
    ASSERT_GE(lines.size(), secondAttempt.size());
    // Only the end of the log is compared, because the first attempt's part differs in length from
    // case to case.
    EXPECT_TRUE(std::equal(secondAttempt.begin(), secondAttempt.end(),
                           lines.end() - static_cast<long>(secondAttempt.size())));
}

// READ BUFFER 1 is the download's descriptor and 2 the read-back's, so occurrence 40 is read-back
// piece 38. The rows without a kind use the fault's default.
INSTANTIATE_TEST_SUITE_P(
    FirstAttemptFailures, SecondAttempt,
    ::testing::Values(
        FirstAttemptCase{"Comparison", std::nullopt, true},
        FirstAttemptCase{"DescriptorRead", Fault{SimCommand::ReadBuffer, 1}, false},
        FirstAttemptCase{"RefusedPiece", Fault{SimCommand::WriteBuffer, 30}, false},
        FirstAttemptCase{"ReadBackPiece", Fault{SimCommand::ReadBuffer, 40}, false},
        FirstAttemptCase{"ShortReadBackPiece",
                         Fault{SimCommand::ReadBuffer, 40, FaultKind::ShortData, 1000}, false},
        FirstAttemptCase{"ReadBackDescriptor",
                         Fault{SimCommand::ReadBuffer, 2, FaultKind::CheckCondition}, false}),
    CaseName());

// There is no second attempt at this step, so a single exchange is the whole log.
TEST_F(FirmwareDownloadTest, FailedBridgeInfoSendsNothingElse) {
    PlanFault({SimCommand::BridgeInfo, 1});
    EXPECT_EQ(UpdateFirmware(), 0);
    EXPECT_EQ(io.CommandNames(), (std::vector<std::string>{"BRIDGE_INFO"}));
}

// The first two bytes of the bridge information are not a condition for the update: with both
// cleared, all 65 pieces still go out.
TEST_F(FirmwareDownloadTest, BridgeInfoWithoutSignatureStillTakesTheNormalDownload) {
    bridge->info[0] = 0x00;
    bridge->info[1] = 0x00;
    EXPECT_EQ(UpdateFirmware(), 1);
    EXPECT_EQ(Count(SimCommand::WriteBuffer, 0x0E), 65);
}

// A bridge whose buffer descriptor breaks the download's limits: refused before any write.
struct CapacityCase {
    const char* name;
    // The exponent of a power of two in the SCSI buffer descriptor: 0x0A means offsets in steps of
    // 1,024, one piece, and 0x09 steps of 512.
    std::uint8_t boundary;
    std::uint32_t capacity;
};

class DownloadLimits : public FirmwareDownloadTest,
                       public ::testing::WithParamInterface<CapacityCase> {};

// The limits are checked on the descriptor in each attempt, which explains two descriptor reads
// without a write or a data read between or after them.
TEST_P(DownloadLimits, NothingIsWritten) {
    bridge->boundary = GetParam().boundary;
    bridge->capacity = GetParam().capacity;
    EXPECT_EQ(UpdateFirmware(), 0);
    EXPECT_EQ(Count(SimCommand::WriteBuffer), 0);
    EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeDescriptor), 2);
    EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeData), 0);
}

// Boundary rows keep the good capacity of 66,560 and capacity rows the good boundary 0x0A, so the
// two checks are tested apart. 65,536 is whole pieces but only 64 of them; 525,312 is one piece
// more than the 524,288-byte image buffer.
INSTANTIATE_TEST_SUITE_P(Descriptors, DownloadLimits,
                         ::testing::Values(CapacityCase{"BoundaryNotPieces", 0x09, 66560},
                                           CapacityCase{"BoundaryOffsetZeroOnly", 0xFF, 66560},
                                           CapacityCase{"CapacityZero", 0x0A, 0},
                                           // 65,600 rounds to 66,048: 64.5 pieces.
                                           CapacityCase{"HalfPiece", 0x0A, 65600},
                                           CapacityCase{"BelowTheVerifiedSpan", 0x0A, 65536},
                                           CapacityCase{"AboveTheImageBuffer", 0x0A, 525312},
                                           CapacityCase{"LargestCapacity", 0x0A, 0xFFFFFF}),
                         CaseName());

// What the read-back cannot verify is never written: in either mode, a bridge whose buffer
// capacity the read-back of R bytes (the image rounded to 256) cannot take in whole pieces
// gets no firmware piece at all; any other is written and verified.
constexpr std::uint8_t kTestLoaderByte = 0x4C;

// Pairs a capacity with an image size. For 68,000 bytes R is 68,096, so a capacity of 67,584,
// which is 66 pieces, fits; for the 67,072-byte test image the same capacity is beyond R.
struct VerifiableCase {
    const char* name;
    bool romMode;
    std::uint32_t capacity;
    std::uint32_t imageSize;
    UpdateFailure failure;  // none: written and verified
};

class VerifiableCapacity : public FirmwareDownloadTest,
                           public ::testing::WithParamInterface<VerifiableCase> {};

// Runs the same expectation through both download modes, so a capacity has to be judged alike
// whether or not a loader was sent first.
TEST_P(VerifiableCapacity, WrittenAndVerifiedOrNothingWritten) {
    const VerifiableCase& c = GetParam();
    const std::vector<std::uint8_t> custom = MakeTestImage(c.imageSize);
    const std::vector<std::uint8_t> loader(kRomLoaderSize, kTestLoaderByte);
    const std::string pin = PinFor(custom);
    // The entries hold pointers into custom and loader, which therefore have to stay alive and
    // unchanged until the update has run.
    const std::vector<EmbeddedResource> table = {
        {"FW", "KVB760_FW", custom.data(), c.imageSize},
        {"FW", "KVB760_ROM0_MFG", loader.data(), kRomLoaderSize},
        PinEntry(pin)};
    const EmbeddedResourceStore store(table);
    // Uses the rig's simulated device but its own resources. The failure must be read from this
    // object, not from the fixture's own download.
    FirmwareDownload sized(ide, store, ui);
    if (c.romMode) {
        bridge->info[kBridgeInfoDownloadMode] = 0;
        // In boot-ROM mode the capacity under test is the one reported once the loader runs.
        bridge->capacityAfterLoader = c.capacity;
    } else {
        bridge->capacity = c.capacity;
        // The simulated buffer is sized to match the reported capacity, and zeroed so that old
        // contents cannot pass for the image.
        bridge->staging.assign(c.capacity, 0);
    }

    const bool verified = c.failure.reason == UpdateFailureReason::None;
    EXPECT_EQ(sized.UpdateFirmware(kBridgePath), verified ? 1 : 0);
    EXPECT_EQ(sized.Failure(), c.failure) << DescribeUpdateFailure(sized.Failure());
    if (verified) {
        EXPECT_TRUE(bridge->HoldsImage(custom));
        // Each piece written has to be read back as well: 65 reads for a capacity of 66,560 and 66
        // for 67,584.
        EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeData), c.capacity / kPieceSize);
    } else {
        // Counted by mode, because in boot-ROM mode the loader has already gone out through WRITE
        // BUFFER; only firmware pieces must be absent.
        EXPECT_EQ(Count(SimCommand::WriteBuffer, kWriteBufferModeSaveDeferred), 0);
        EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeData), 0);
    }
}

constexpr UpdateFailure kVerified{};
constexpr UpdateFailure kOutOfRange{UpdateFailureReason::DescriptorRefused};
// The refused capacity is part of the failure, exactly as the bridge reported it: 66,559 stays
// 66,559 and is not rounded.
constexpr UpdateFailure Unverifiable(std::uint32_t capacity) {
    return {UpdateFailureReason::CapacityUnverifiable, capacity};
}

// R is 67,072 for the test image: 65.5 pieces, so no transfer total equals it.
INSTANTIATE_TEST_SUITE_P(Capacities, VerifiableCapacity,
                         ::testing::Values(VerifiableCase{.name = "TheVerifiedSpan",
                                                          .romMode = false,
                                                          .capacity = 66560,
                                                          .imageSize = kTestImageSize,
                                                          .failure = kVerified},
                                           VerifiableCase{.name = "EqualToR",
                                                          .romMode = false,
                                                          .capacity = 67072,
                                                          .imageSize = kTestImageSize,
                                                          .failure = kOutOfRange},
                                           VerifiableCase{.name = "OnePieceAboveR",
                                                          .romMode = false,
                                                          .capacity = 67584,
                                                          .imageSize = kTestImageSize,
                                                          .failure = Unverifiable(67584)},
                                           VerifiableCase{.name = "FarAboveR",
                                                          .romMode = false,
                                                          .capacity = 131072,
                                                          .imageSize = kTestImageSize,
                                                          .failure = Unverifiable(131072)},
                                           VerifiableCase{.name = "TheImageBuffer",
                                                          .romMode = false,
                                                          .capacity = 524288,
                                                          .imageSize = kTestImageSize,
                                                          .failure = Unverifiable(524288)},
                                           // Rounds up to whole pieces for the download, but the
                                           // read-back would need a part.
                                           VerifiableCase{.name = "ByteShortOfWholePieces",
                                                          .romMode = false,
                                                          .capacity = 66559,
                                                          .imageSize = kTestImageSize,
                                                          .failure = Unverifiable(66559)},
                                           VerifiableCase{.name = "WithinALargerImage",
                                                          .romMode = false,
                                                          .capacity = 67584,
                                                          .imageSize = 68000,
                                                          .failure = kVerified},
                                           VerifiableCase{.name = "RomTheVerifiedSpan",
                                                          .romMode = true,
                                                          .capacity = 66560,
                                                          .imageSize = kTestImageSize,
                                                          .failure = kVerified},
                                           VerifiableCase{.name = "RomEqualToR",
                                                          .romMode = true,
                                                          .capacity = 67072,
                                                          .imageSize = kTestImageSize,
                                                          .failure = kOutOfRange},
                                           VerifiableCase{.name = "RomOnePieceAboveR",
                                                          .romMode = true,
                                                          .capacity = 67584,
                                                          .imageSize = kTestImageSize,
                                                          .failure = Unverifiable(67584)},
                                           VerifiableCase{.name = "RomFarAboveR",
                                                          .romMode = true,
                                                          .capacity = 131072,
                                                          .imageSize = kTestImageSize,
                                                          .failure = Unverifiable(131072)}),
                         CaseName());

// A capacity reported by the bridge against the room the caller offers, with the expected return
// value.
struct ReadBackCase {
    const char* name;
    std::uint32_t capacity;
    std::uint32_t destinationLength;
    int result;
};

class ReadBackLimits : public FirmwareDownloadTest,
                       public ::testing::WithParamInterface<ReadBackCase> {};

// Calls the read-back on its own, with no download before it, to check what it does to the
// caller's memory.
TEST_P(ReadBackLimits, ReadsOnlyWholePiecesWithinTheDestination) {
    const ReadBackCase& c = GetParam();
    bridge->capacity = c.capacity;
    bridge->staging.assign(c.capacity, 0x5A);
    // The 64 extra bytes lie behind the length passed to the call and reveal a write past its end.
    std::vector<std::uint8_t> destination(c.destinationLength + 64, kUntouchedByte);
    EXPECT_EQ(download.ReadBackFirmware(kBridgePath, destination.data(), c.destinationLength),
              c.result);
    if (c.result == 0) {
        EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeData), 0);
        // A refusal comes before the destination is touched at all; it is not even cleared.
        EXPECT_EQ(destination, std::vector<std::uint8_t>(destination.size(), kUntouchedByte));
        return;
    }
    for (std::uint32_t i = 0; i < destination.size(); ++i) {
        // Three zones: data up to the capacity, zeros up to the stated length, then the guard.
        // With 66,560 and 67,072, bytes 66,560 to 67,071 are 0 and the 64 after them stay 0xCC.
        const std::uint8_t expected =
            i < c.capacity ? 0x5A : (i < c.destinationLength ? 0 : kUntouchedByte);
        // ASSERT stops at the first wrong byte instead of reporting tens of thousands.
        ASSERT_EQ(destination[i], expected) << "byte " << i;
    }
}

// 66,600 is refused and not rounded up, 67,584 is whole pieces but does not fit, and 65,536 fits
// but ends before the verified span of 66,560 bytes.
INSTANTIATE_TEST_SUITE_P(Capacities, ReadBackLimits,
                         ::testing::Values(ReadBackCase{"Exact", 66560, 66560, 1},
                                           ReadBackCase{"BelowTheDestination", 66560, 67072, 1},
                                           ReadBackCase{"Zero", 0, 67072, 0},
                                           ReadBackCase{"NotWholePieces", 66600, 67072, 0},
                                           ReadBackCase{"BeyondTheDestination", 67584, 67072, 0},
                                           ReadBackCase{"NotCoveringTheVerifiedSpan", 65536, 67072,
                                                        0}),
                         CaseName());

TEST_F(FirmwareDownloadTest, FailedReadBackPieceStopsAndLeavesTheRestZero) {
    PlanFault({SimCommand::ReadBuffer, 4});  // the descriptor, then the third piece
    // Filled with a value that is neither data nor 0, so the zeros checked at the end must have
    // been written by the call itself.
    std::vector<std::uint8_t> destination(kTestImageSize, 0xEE);
    bridge->staging.assign(kImageDownloadLength, 0x5A);
    EXPECT_EQ(download.ReadBackFirmware(kBridgePath, destination.data(), kTestImageSize), 0);
    // The refused third piece is counted, and there is no fourth: the read-back neither repeats a
    // piece nor skips over it.
    EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeData), 3);
    // After the refused read, the reason is asked for as the last exchange.
    EXPECT_EQ(io.CommandNames().back(), "REQUEST_SENSE");
    for (std::uint32_t i = 0; i < destination.size(); ++i) {
        // Two pieces arrived before the refusal, so bytes 0 to 2,047 hold data and the rest is 0.
        ASSERT_EQ(destination[i], i < 2 * kPieceSize ? 0x5A : 0) << "byte " << i;
    }
}

struct ImageCase {
    const char* name;
    std::uint32_t size;  // 0: no firmware resource at all
    // When false, the resource is listed with its proper size but a null data pointer, so a size
    // check alone would let it through.
    bool reachable;
    int result;
};

class ImageLimits : public FirmwareDownloadTest, public ::testing::WithParamInterface<ImageCase> {};

// The image is judged before the bridge is contacted, in contrast to the capacity checks, which
// need the bridge's descriptor.
TEST_P(ImageLimits, ImageOutsideTheBoundsFailsBeforeAnythingIsSent) {
    const ImageCase& c = GetParam();
    const std::vector<std::uint8_t> custom = MakeTestImage(c.size);
    const std::string pin = PinFor(custom);
    std::vector<EmbeddedResource> table = {PinEntry(pin)};
    if (c.size != 0) {
        table.push_back({"FW", "KVB760_FW", c.reachable ? custom.data() : nullptr, c.size});
    }
    const EmbeddedResourceStore store(table);
    FirmwareDownload sized(ide, store, ui);

    EXPECT_EQ(sized.UpdateFirmware(kBridgePath), c.result);
    if (c.result == 0) {
        // Not even the bridge information may have been requested.
        EXPECT_TRUE(io.Exchanges().empty());
    } else {
        EXPECT_TRUE(bridge->HoldsImage(custom));
    }
}

// Both limits are inclusive: 66,560 and 524,288 succeed, while 66,559 and 524,289 fail. The size
// 66,600 shows that an image need not be a multiple of 256.
INSTANTIATE_TEST_SUITE_P(Sizes, ImageLimits,
                         ::testing::Values(ImageCase{"Missing", 0, true, 0},
                                           ImageCase{"Unreachable", 67072, false, 0},
                                           ImageCase{"Tiny", 1000, true, 0},
                                           ImageCase{"ShorterThanTheDownload", 66559, true, 0},
                                           ImageCase{"LargerThanTheImageBuffer", 524289, true, 0},
                                           ImageCase{"ExactlyTheDownload", 66560, true, 1},
                                           ImageCase{"NotAMultipleOf256", 66600, true, 1},
                                           ImageCase{"FillsTheImageBuffer", 524288, true, 1}),
                         CaseName());

}  // namespace

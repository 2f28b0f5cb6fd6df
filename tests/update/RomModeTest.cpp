/*
 * Runs the update against a simulated bridge that reports ROM mode, where a loader has to be sent
 * before the firmware. The expected order is bridge information, descriptor, loader in one write,
 * a SET_NVRAM command without data, a second descriptor, then the firmware in 65 pieces and its
 * read-back. Whole updates go through UpdateFirmware, which makes up to two attempts; the
 * parameterized suite calls DownloadFirmware directly to look at one attempt. Command counts show
 * where a run stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/UpdateRig.h"

namespace {

constexpr std::uint8_t kTestLoaderByte = 0x4C;

// Images with a (test) ROM loader beside the test image; no build carries a loader.
struct ImagesWithLoader {
    // The table keeps raw pointers into the vectors of this object. Members are initialized in the
    // order they are declared, not in the order of this list, so firmware, pin and loader must
    // stay declared ahead of table, and table ahead of store. A copy of the struct would have a
    // table that still points into the original.
    explicit ImagesWithLoader(std::uint32_t loaderSize)
        : loader(loaderSize, kTestLoaderByte),
          table{{"FW", "KVB760_FW", firmware.data(), kTestImageSize},
                {"FW", "KVB760_ROM0_MFG", loader.data(), loaderSize},
                PinEntry(pin)},
          store(table) {}

    std::vector<std::uint8_t> firmware = MakeTestImage();
    std::string pin = PinFor(firmware);
    std::vector<std::uint8_t> loader;
    std::vector<EmbeddedResource> table;
    EmbeddedResourceStore store;
};

class RomModeTest : public ::testing::Test, public UpdateRig {
protected:
    // A 0 in this byte of the info block is what makes the bridge report ROM mode to the update.
    RomModeTest() { bridge->info[kBridgeInfoDownloadMode] = 0; }
};

// The bridge information is read once, then each of the two attempts reads a descriptor and stops,
// since there is no loader to send. No wait is made between them.
TEST_F(RomModeTest, WithoutLoaderEachAttemptEndsAfterTheDescriptor) {
    EXPECT_EQ(UpdateFirmware(), 0);
    EXPECT_EQ(io.CommandNames(),
              (std::vector<std::string>{"BRIDGE_INFO", "READ_BUFFER", "READ_BUFFER"}));
    EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeDescriptor), 2);
    EXPECT_EQ(io.SleepCalls(), 0);
}

TEST_F(RomModeTest, DescriptorOfRunningFirmwareFailsTheCheck) {
    bridge->loaderActive = true;  // reports boundary 0x0A while the info block says ROM
    // A usable loader is supplied, so the failure can only come from the descriptor and not from a
    // missing image.
    ImagesWithLoader loaderImages(kRomLoaderSize);
    FirmwareDownload withLoader(ide, loaderImages.store, ui);
    EXPECT_EQ(withLoader.UpdateFirmware(kBridgePath), 0);
    EXPECT_EQ(io.CommandNames(),
              (std::vector<std::string>{"BRIDGE_INFO", "READ_BUFFER", "READ_BUFFER"}));
}

TEST_F(RomModeTest, LoaderThenFirmwareWithTheirWaitsAndNoMessagePump) {
    ImagesWithLoader loaderImages(kRomLoaderSize);
    FirmwareDownload withLoader(ide, loaderImages.store, ui);
    ASSERT_EQ(withLoader.UpdateFirmware(kBridgePath), 1);

    const std::vector<std::string> lines = io.ExchangeLines();
    // The sum is 136: four commands up to and including SET_NVRAM, 65 piece writes, 65 read-backs
    // and two single commands, one of them the descriptor read that follows the loader.
    ASSERT_EQ(lines.size(), 4u + 65 + 1 + 65 + 1);
    EXPECT_EQ(lines[1].substr(0, 43), "READ_BUFFER in [3C 03 00 00 00 00 00 00 04 ");
    // The length field of the command, 01 00 00, is 0x010000 = 65536, so the loader goes out whole
    // in a single write.
    EXPECT_EQ(lines[2],
              "WRITE_BUFFER out [3B 06 00 00 00 00 01 00 00 00] len=65536 50s excl -> GOOD "
              "65536 @usbstor#sim0");
    EXPECT_EQ(lines[3],
              "SET_NVRAM out [DF 03 00 00 00 00 00 00 00 00 00 FB] len=0 100s excl -> GOOD 0 "
              "@usbstor#sim0");
    EXPECT_EQ(Count(SimCommand::WriteBuffer, kWriteBufferModeSaveDeferred), 65);
    EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeData), 65);
    // Two sleeps add up to 2500 ms, and the message loop is not pumped during them or anywhere
    // else in this path.
    EXPECT_EQ(io.SleepCalls(), 2);
    EXPECT_EQ(io.SleptMs(), 2500u);
    EXPECT_EQ(ui.Pumps(), 0);
    EXPECT_TRUE(bridge->HoldsImage(image));
}

// The corrupted read-back makes the first attempt fail after the loader is already running. The
// second attempt again wants a ROM descriptor, does not get one, and so sends neither the loader
// nor SET_NVRAM a second time.
TEST_F(RomModeTest, SecondAttemptExpectsTheRomDescriptorAgain) {
    ImagesWithLoader loaderImages(kRomLoaderSize);
    FirmwareDownload withLoader(ide, loaderImages.store, ui);
    bridge->corruptReadBackAt = 5000;
    EXPECT_EQ(withLoader.UpdateFirmware(kBridgePath), 0);
    EXPECT_EQ(Count(SimCommand::WriteBuffer, kWriteBufferModeActivate), 1);
    EXPECT_EQ(Count(SimCommand::SetNvram), 1);
    EXPECT_EQ(Count(SimCommand::ReadBuffer, kReadBufferModeDescriptor), 4);
}

// The defaults describe a run in which the loader is accepted, so a case names just what departs
// from that. Designated initializers must follow the declaration order, so moving a field means
// reordering the cases too.
struct RomCase {
    const char* name;
    std::uint32_t loaderSize = kRomLoaderSize;
    std::vector<Fault> faults = {};
    // The value is a power of two: 0x0A gives 1024, the piece size. 0x09 would give 512 and is
    // refused, even though steps of 1024 are also multiples of 512.
    std::uint8_t boundaryAfterLoader = 0x0A;  // offsets in multiples of 1024
    // 66560 is 65 pieces of 1024. Of the refused values, 65536 holds only 64 pieces, 65600 is 64
    // pieces and 64 bytes, and 525312 is a whole 513 pieces, so it fails on size alone.
    std::uint32_t capacityAfterLoader = 66560;
    int result;
    int loaderWrites = 1;
    int subCode3Sends = 1;
    int pieceWrites;
};

class RomDownload : public RomModeTest, public ::testing::WithParamInterface<RomCase> {};

TEST_P(RomDownload, FollowsTheLoaderSteps) {
    const RomCase& c = GetParam();
    ImagesWithLoader loaderImages(c.loaderSize);
    FirmwareDownload withLoader(ide, loaderImages.store, ui);
    Disk().faults = c.faults;
    bridge->boundary = c.boundaryAfterLoader;
    bridge->capacityAfterLoader = c.capacityAfterLoader;
    std::vector<std::uint8_t> imageBuffer(kImageBufferSize);
    std::copy(image.begin(), image.end(), imageBuffer.begin());

    // Calling this directly skips the outer second attempt, so the counts below belong to one
    // attempt with its inner tries.
    EXPECT_EQ(withLoader.DownloadFirmware(kBridgePath, imageBuffer, kImageDownloadLength, true,
                                          kTestImageSize),
              c.result);
    EXPECT_EQ(Count(SimCommand::WriteBuffer, kWriteBufferModeActivate), c.loaderWrites);
    EXPECT_EQ(Count(SimCommand::SetNvram), c.subCode3Sends);
    EXPECT_EQ(Count(SimCommand::WriteBuffer, kWriteBufferModeSaveDeferred), c.pieceWrites);
    EXPECT_EQ(ui.Pumps(), 0);
}

// The number is the occurrence of the command, not of the piece: occurrence 2 is the first piece
// of the first try. When that is refused, occurrence 3 is the first piece of the second try, and 4
// that of the third.
const Fault kRefusePiece2{SimCommand::WriteBuffer, 2};  // occurrence 1 is the loader
const Fault kRefusePiece3{SimCommand::WriteBuffer, 3};
const Fault kRefusePiece4{SimCommand::WriteBuffer, 4};

// A refused piece starts a new try with another SET_NVRAM but without resending the loader: one
// refused write plus 65 good ones gives 66. The other failures end the attempt at once. A refused
// loader still counts as one write, whereas a loader of the wrong size is never sent.
INSTANTIATE_TEST_SUITE_P(
    Steps, RomDownload,
    ::testing::Values(RomCase{.name = "Success", .result = 1, .pieceWrites = 65},
                      RomCase{.name = "RefusedPieceThenSecondTry",
                              .faults = {kRefusePiece2},
                              .result = 1,
                              .subCode3Sends = 2,
                              .pieceWrites = 66},
                      RomCase{.name = "RefusedInAllThreeTries",
                              .faults = {kRefusePiece2, kRefusePiece3, kRefusePiece4},
                              .result = 0,
                              .subCode3Sends = 3,
                              .pieceWrites = 3},
                      RomCase{.name = "LoaderTooShort",
                              .loaderSize = kRomLoaderSize - 1,
                              .result = 0,
                              .loaderWrites = 0,
                              .subCode3Sends = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "LoaderTooLong",
                              .loaderSize = kRomLoaderSize + 1,
                              .result = 0,
                              .loaderWrites = 0,
                              .subCode3Sends = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "LoaderRefused",
                              .faults = {{SimCommand::WriteBuffer, 1}},
                              .result = 0,
                              .subCode3Sends = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "SubCode3Fails",
                              .faults = {{SimCommand::SetNvram, 1}},
                              .result = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "DescriptorAfterLoaderFails",
                              .faults = {{SimCommand::ReadBuffer, 2}},
                              .result = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "BoundaryAfterLoaderNotPieces",
                              .boundaryAfterLoader = 0x09,
                              .result = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "CapacityAfterLoaderBelowImage",
                              .capacityAfterLoader = 65536,
                              .result = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "CapacityAfterLoaderHalfPiece",
                              .capacityAfterLoader = 65600,
                              .result = 0,
                              .pieceWrites = 0},
                      RomCase{.name = "CapacityAfterLoaderAboveImageBuffer",
                              .capacityAfterLoader = 525312,
                              .result = 0,
                              .pieceWrites = 0}),
    CaseName());

}  // namespace

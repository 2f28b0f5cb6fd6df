/*
 * Sends raw SCSI command blocks to a BlockDiskTarget placed in front of a simulated bridge and
 * checks both halves of its work. Capacity, mode sense, reads and writes have to behave like a
 * small disk, while vendor commands and INQUIRY have to return the bridge's own answers. Each test
 * gets a fresh bridge and disk from the fixture.
 */
#include "tests/vm/gadget/BlockDiskTarget.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/SimBridge.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class BlockDiskTargetTest : public ::testing::Test {
protected:
    ScsiOutcome Run(const Bytes& cdb, DataDirection direction, Bytes& data) {
        return disk.Execute(cdb.data(), cdb.size(), direction, data.data(),
                            static_cast<std::uint32_t>(data.size()));
    }

    // Declared before the disk, which is constructed from it; members are initialised in
    // declaration order.
    SimBridge bridge = SimBridge::Enclosure();
    BlockDiskTarget disk{bridge};
};

TEST_F(BlockDiskTargetTest, AnswersTheAttachCommandsOfSd) {
    Bytes capacity(8);
    ASSERT_EQ(Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, capacity).status,
              kScsiStatusGood);
    EXPECT_EQ(capacity, (Bytes{0, 0, 0x07, 0xFF, 0, 0, 0x02, 0x00}));  // last LBA 2047, 512

    // The host offers 192 bytes but only the 4-byte mode header comes back, so `transferred` has
    // to report the real count.
    Bytes mode(192);
    const ScsiOutcome sense = Run({0x1A, 0, 0x3F, 0, 192, 0}, DataDirection::In, mode);
    EXPECT_EQ(sense.transferred, 4U);
    EXPECT_EQ(mode[2] & 0x80, 0);  // not write protected

    Bytes none;
    EXPECT_EQ(Run({0x00, 0, 0, 0, 0, 0}, DataDirection::Out, none).status, kScsiStatusGood);
}

TEST_F(BlockDiskTargetTest, BlocksReadBackWhatWasWritten) {
    Bytes block(512, 0x5A);
    // Bytes 2 to 5 hold the block address, high byte first: 0x07FF is 2047, the last valid block,
    // so this also tests the upper edge.
    ASSERT_EQ(Run({0x2A, 0, 0, 0, 0x07, 0xFF, 0, 0, 1, 0}, DataDirection::Out, block).status,
              kScsiStatusGood);
    Bytes back(512);
    const ScsiOutcome read = Run({0x28, 0, 0, 0, 0x07, 0xFF, 0, 0, 1, 0}, DataDirection::In, back);
    EXPECT_EQ(read.transferred, 512U);
    EXPECT_EQ(back, block);
    EXPECT_EQ(disk.BlockWrites(), 1U);
}

TEST_F(BlockDiskTargetTest, BridgeCommandsPassThroughUnchanged) {
    Bytes info(16);
    ASSERT_EQ(Run({0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, info).status,
              kScsiStatusGood);
    EXPECT_EQ(info[0], 0xF4);
    EXPECT_EQ(info[12], 0x00);
    EXPECT_EQ(info[15], 0x09);

    Bytes inquiry(40);
    ASSERT_EQ(Run({0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, inquiry).status,
              kScsiStatusGood);
    // Standard INQUIRY data ends at byte 35; the four bytes after it are the bridge's own.
    EXPECT_EQ(Bytes(inquiry.begin() + 36, inquiry.end()), (Bytes{'k', '7', '6', '0'}));

    // Bit 0 of byte 1 asks for a vital product data page, which has to end in CHECK CONDITION.
    Bytes vpd(64);
    EXPECT_EQ(Run({0x12, 0x01, 0x80, 0, 64, 0}, DataDirection::In, vpd).status,
              kScsiStatusCheckCondition);
}

}  // namespace

// Aligned zero-filled blocks for the pass-through driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "device/AlignedBuffer.h"

namespace {

// Checks the rounding arithmetic first, then the raw allocate and free pair built around it, then
// the owning buffer. AllocAligned returns an unaligned start with spare bytes behind it, so its
// caller rounds up with AlignUp, while AlignedBuffer hands out an address already rounded.
struct AlignCase {
    std::uintptr_t address;
    std::size_t alignment;
    std::uintptr_t aligned;
};

class AlignUpTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignUpTest, RoundsUpToTheNextMultiple) {
    const AlignCase& c = GetParam();
    EXPECT_EQ(AlignUp(c.address, c.alignment), c.aligned);
}

// A multiple stays put and anything past it moves a whole step: with 8192, 8192 stays but 8193
// gives 16384.
INSTANTIATE_TEST_SUITE_P(AlignedBuffer, AlignUpTest,
                         ::testing::Values(AlignCase{0, 8192, 0}, AlignCase{1, 8192, 8192},
                                           AlignCase{8191, 8192, 8192}, AlignCase{8192, 8192, 8192},
                                           AlignCase{8193, 8192, 16384},
                                           AlignCase{0x12345, 16, 0x12350},
                                           AlignCase{0x12340, 16, 0x12340}));

TEST(AlignedBuffer, AllocAlignedGivesAZeroBlockWithRoomBehindTheAlignedAddress) {
    constexpr std::size_t kSize = 1068;
    auto* raw = static_cast<std::uint8_t*>(AllocAligned(kSize, kBufferAlignment));
    ASSERT_NE(raw, nullptr);
    // Reads the spare alignment bytes too, so the block must own and zero size plus alignment
    // bytes.
    EXPECT_TRUE(std::all_of(raw, raw + kSize + kBufferAlignment, [](auto b) { return b == 0; }));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = AlignUp(start, kBufferAlignment);
    EXPECT_EQ(aligned % kBufferAlignment, 0u);
    EXPECT_GE(aligned, start);
    // Rounding up skips at most alignment - 1 bytes, so the payload still ends inside the block.
    EXPECT_LE(aligned + kSize, start + kSize + kBufferAlignment);
    // Takes the pointer AllocAligned returned, not the rounded one.
    FreeAligned(raw);
}

TEST(AlignedBuffer, AllocAlignedOfAnImpossibleSizeIsNull) {
    // Size plus alignment would wrap to alignment - 2, a tiny block, hence null is required.
    EXPECT_EQ(AllocAligned(std::numeric_limits<std::size_t>::max() - 1, kBufferAlignment), nullptr);
}

TEST(AlignedBuffer, FreeAlignedOfNullDoesNothing) {
    FreeAligned(nullptr);
}

TEST(AlignedBuffer, OwnerHoldsAnAlignedZeroBlock) {
    AlignedBuffer buffer(512);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.size(), 512u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kBufferAlignment, 0u);
    EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + 512, [](auto b) { return b == 0; }));
}

TEST(AlignedBuffer, OwnerOfAnImpossibleSizeIsEmpty) {
    AlignedBuffer buffer(std::numeric_limits<std::size_t>::max());
    EXPECT_FALSE(buffer);
    EXPECT_EQ(buffer.data(), nullptr);
    // A failed allocation reports size 0, not the size asked for.
    EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace

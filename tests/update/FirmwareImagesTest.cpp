/*
 * Checks how the firmware image and the ROM loader are read out of an embedded resource table into
 * a caller's buffer. Buffers start filled with 0xCC, so a byte that should have been left alone
 * shows up as changed. One parameterized suite loads ranges of the image the program carries; a
 * second supplies tables from which neither image can be had and expects a result of 0 with the
 * buffer unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/UpdateRig.h"
#include "update/FirmwareImages.h"

namespace {

constexpr std::uint8_t kUntouched = 0xCC;

struct CopyCase {
    const char* name;
    std::uint32_t offset;
    std::uint32_t length;
    // Bytes that must arrive at the start of the buffer; everything after them has to keep the
    // fill value.
    std::uint32_t copied;
};

class FirmwareImageCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(FirmwareImageCopy, CopiesTheRequestedRangeAndReportsTheFullSize) {
    const CopyCase& c = GetParam();
    const auto store = ProgramResourceStore();
    const std::vector<std::uint8_t> image = MakeTestImage();
    // The 16 extra bytes let a copy that runs slightly past the image show up as a changed fill
    // byte instead of a write outside the vector.
    std::vector<std::uint8_t> buffer(kTestImageSize + 16, kUntouched);

    EXPECT_EQ(LoadFirmwareImage(store, buffer.data(), c.offset, c.length),
              static_cast<std::int32_t>(kTestImageSize));
    for (std::uint32_t i = 0; i < buffer.size(); ++i) {
        // For PastTheEndShortened, buffer bytes 0 to 71 must equal the image's last 72 bytes and
        // byte 72 onward must still be 0xCC, although 100 were asked for.
        const std::uint8_t expected = i < c.copied ? image[c.offset + i] : kUntouched;
        ASSERT_EQ(buffer[i], expected) << "byte " << i;
    }
}

// In Whole, a length of 0 stands for the entire image. In LengthWrapsAround, 100 + 0xFFFFFFF0
// comes to 84 in 32 bits, so an end computed that way would look in range.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FirmwareImageCopy,
    ::testing::Values(CopyCase{"Whole", 0, 0, kTestImageSize}, CopyCase{"First100", 0, 100, 100},
                      CopyCase{"PastTheEndShortened", kTestImageSize - 72, 100, 72},
                      CopyCase{"ExactlyToTheEnd", kTestImageSize - 72, 72, 72},
                      CopyCase{"OffsetAtTheEnd", kTestImageSize, 0, 0},
                      CopyCase{"OffsetPastTheEnd", kTestImageSize + 1000, 10, 0},
                      // offset + length wraps around 32 bits: still only the rest is copied.
                      CopyCase{"LengthWrapsAround", 100, 0xFFFFFFF0u, kTestImageSize - 100}),
    CaseName());

TEST(FirmwareImages, EmbeddedTestImageIsTheGeneratedPatternWithItsHeader) {
    const ResourceData resource = ProgramResourceStore().Find("FW", "KVB760_FW");
    ASSERT_TRUE(resource.found);
    ASSERT_EQ(resource.size, kTestImageSize);
    EXPECT_EQ(std::memcmp(resource.bytes, kTestImageHeader.data(), kTestImageHeader.size()), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(resource.bytes, resource.bytes + resource.size),
              MakeTestImage());
}

TEST(FirmwareImages, NoBuildCarriesARomLoader) {
    EXPECT_FALSE(ProgramResourceStore().Find("FW", "KVB760_ROM0_MFG").found);
    std::vector<std::uint8_t> buffer(kRomLoaderSize, kUntouched);
    EXPECT_EQ(LoadRomLoaderImage(ProgramResourceStore(), buffer.data(), 0, 0), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kRomLoaderSize, kUntouched));
}

struct StoreCase {
    const char* name;
    std::vector<EmbeddedResource> table;
};

class FirmwareImageAbsent : public ::testing::TestWithParam<StoreCase> {};

TEST_P(FirmwareImageAbsent, ReportsZeroAndLeavesTheBufferAlone) {
    const EmbeddedResourceStore store(GetParam().table);
    std::vector<std::uint8_t> buffer(kTestImageSize, kUntouched);
    EXPECT_EQ(LoadFirmwareImage(store, buffer.data(), 0, 0), 0);
    EXPECT_EQ(LoadRomLoaderImage(store, buffer.data(), 0, 0), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kTestImageSize, kUntouched));
}

// Real, reachable bytes: if a lookup ignored the type or accepted a partial name, the load would
// change the buffer and the test would fail.
const std::uint8_t kSomeBytes[4] = {1, 2, 3, 4};

INSTANTIATE_TEST_SUITE_P(
    Stores, FirmwareImageAbsent,
    ::testing::Values(
        StoreCase{"Empty", {}},
        StoreCase{"OtherType",
                  {{"RC", "KVB760_FW", kSomeBytes, 4}, {"RC", "KVB760_ROM0_MFG", kSomeBytes, 4}}},
        StoreCase{"OtherName",
                  {{"FW", "KVB760", kSomeBytes, 4}, {"FW", "KVB760_FW_", kSomeBytes, 4}}},
        // Listed, but the data cannot be reached: no size for bytes that were not copied.
        StoreCase{"Unreachable",
                  {{"FW", "KVB760_FW", nullptr, kTestImageSize},
                   {"FW", "KVB760_ROM0_MFG", nullptr, kRomLoaderSize}}}),
    CaseName());

}  // namespace

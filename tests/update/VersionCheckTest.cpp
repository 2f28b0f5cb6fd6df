// Classification of the bridge information block: the signature gates it, the version at
// bytes 12..15 decides it.
#include <gtest/gtest.h>

#include <string>

#include "support/CaseName.h"
#include "update/VersionCheck.h"

namespace {

// One row of the table. The defaults give a matching signature, a zero version and Unreadable, so
// a row names only what differs; rows that leave out `expected` count on Unreadable.
struct ClassifyCase {
    std::string name;
    std::uint8_t signature0 = 0xF4;
    std::uint8_t signature1 = 0xE7;
    FirmwareVersion version{};
    VersionClass expected = VersionClass::Unreadable;
};

class ClassifyBridgeInfoTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyBridgeInfoTest, ClassifiesTheBlock) {
    const ClassifyCase& c = GetParam();
    // The bytes not listed here start at zero, so a row with `version = {}` leaves bytes 12..15
    // zero.
    std::uint8_t info[kBridgeInfoLength] = {c.signature0, c.signature1, 0x6A, 0x4E};
    for (std::size_t i = 0; i < c.version.size(); ++i) {
        // For {0x00, 0x02, 0x00, 0x09} this puts 0x02 in info[13] and 0x09 in info[15].
        info[12 + i] = c.version[i];
    }

    const VersionReading reading = ClassifyBridgeInfo(info);

    EXPECT_EQ(reading.kind, c.expected);
    // For an unreadable block only the kind is checked, not what `version` then holds.
    if (c.expected != VersionClass::Unreadable) {
        EXPECT_EQ(reading.version, c.version);
    }
}

// Both wrong-signature rows reuse versions that are otherwise NeedsUpdate and UpToDate, which
// proves that the signature is decisive. OneAboveReplaced differs from Replaced in the last byte
// alone, so a match on three bytes must not pass.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ClassifyBridgeInfoTest,
    ::testing::Values(ClassifyCase{.name = "Replaced",
                                   .version = {0x00, 0x02, 0x00, 0x09},
                                   .expected = VersionClass::NeedsUpdate},
                      ClassifyCase{.name = "Carried",
                                   .version = {0x3A, 0x01, 0x00, 0x01},
                                   .expected = VersionClass::UpToDate},
                      ClassifyCase{.name = "OneAboveReplaced",
                                   .version = {0x00, 0x02, 0x00, 0x0A},
                                   .expected = VersionClass::NotSupported},
                      ClassifyCase{
                          .name = "AllZero", .version = {}, .expected = VersionClass::NotSupported},
                      ClassifyCase{.name = "WrongFirstSignatureByte",
                                   .signature0 = 0xF5,
                                   .version = {0x00, 0x02, 0x00, 0x09}},
                      ClassifyCase{.name = "WrongSecondSignatureByte",
                                   .signature1 = 0xE6,
                                   .version = {0x3A, 0x01, 0x00, 0x01}},
                      ClassifyCase{.name = "NoSignature", .signature0 = 0, .signature1 = 0}),
    CaseName{});

}  // namespace

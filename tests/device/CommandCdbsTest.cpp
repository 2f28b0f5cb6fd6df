// The CDBs of the command set read back: each built CDB decodes to its command and the fields
// it was built from, and a CDB that differs from it in any one byte is not read as it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/CommandCdbs.h"
#include "support/CaseName.h"

namespace {

using C = BridgeCommand;

// The cdb field is the input to DecodeCdb and decoded is the complete expected result, including
// fields that stay at their defaults.
struct CdbCase {
    std::string name;
    std::vector<std::uint8_t> cdb;
    DecodedCdb decoded;
};

// Copies a CDB array of any length into a vector, so that builders returning arrays of different
// sizes fit one case type.
template <std::size_t N>
std::vector<std::uint8_t> Of(const std::array<std::uint8_t, N>& cdb) {
    return {cdb.begin(), cdb.end()};
}

// Starts from a default DecodedCdb and lets the callback change what the case sets. A field the
// callback leaves alone is still checked, because Same compares it with its default.
DecodedCdb With(
    C command, std::function<void(DecodedCdb&)> fields = [](DecodedCdb&) {}) {
    DecodedCdb decoded;
    decoded.command = command;
    fields(decoded);
    return decoded;
}

std::vector<CdbCase> Cases() {
    // The arguments are chosen so that a truncated field shows. 0x11000 needs more than 16 bits,
    // so an address cut to two bytes would come back as 0x1000, and an offset of 0x10000 would
    // come back as 0.
    return {
        {"Inquiry", Of(InquiryCdb(40)), With(C::Inquiry, [](auto& d) { d.length = 40; })},
        {"RequestSense", Of(RequestSenseCdb()), With(C::RequestSense)},
        {"BridgeInfo", Of(BridgeInfoCdb()), With(C::BridgeInfo)},
        {"BridgeInfoAlt", Of(BridgeInfoAltCdb()), With(C::BridgeInfoAlt)},
        {"BridgeId", Of(BridgeIdCdb()), With(C::BridgeId)},
        {"BusyStatus", Of(BusyStatusCdb()), With(C::BusyStatus)},
        {"FlashId", Of(FlashIdCdb()), With(C::FlashId)},
        {"FlashType", Of(FlashTypeCdb()), With(C::FlashType)},
        {"ChipName", Of(ChipNameCdb()), With(C::ChipName)},
        {"GetNvram", Of(GetNvramCdb(0x11000, 512)),
         With(C::GetNvram, [](auto& d) { d.address = 0x11000, d.length = 512; })},
        {"SetNvram", Of(SetNvramCdb(0x11000, 512, 1)),
         With(C::SetNvram, [](auto& d) { d.address = 0x11000, d.length = 512, d.subCode = 1; })},
        {"SetNvramStartLoader", Of(SetNvramCdb(0, 0, 3)),
         With(C::SetNvram, [](auto& d) { d.subCode = 3; })},
        {"ReadXdata", Of(ReadXdataCdb(0xFDB0, 4)),
         With(C::ReadXdata, [](auto& d) { d.address = 0xFDB0, d.length = 4; })},
        {"VendorB5", Of(VendorB5Cdb(0x64, 0x01)),
         With(C::VendorB5, [](auto& d) { d.p = 0x64, d.q = 1; })},
        {"ReadBuffer", Of(ReadBufferCdb(1, 0, 1024, 1024)),
         With(C::ReadBuffer, [](auto& d) { d.mode = 1, d.offset = 1024, d.length = 1024; })},
        {"WriteBuffer", Of(WriteBufferCdb(0x0E, 0, 0x10000, 1024)),
         With(C::WriteBuffer, [](auto& d) { d.mode = 0x0E, d.offset = 0x10000, d.length = 1024; })},
    };
}

// A field added to DecodedCdb has to be added here too, or the tests below cannot see it differ.
bool Same(const DecodedCdb& a, const DecodedCdb& b) {
    return a.command == b.command && a.length == b.length && a.address == b.address &&
           a.offset == b.offset && a.mode == b.mode && a.bufferId == b.bufferId &&
           a.subCode == b.subCode && a.p == b.p && a.q == b.q;
}

class CommandCdbsTest : public ::testing::TestWithParam<CdbCase> {};

TEST_P(CommandCdbsTest, DecodesToItsCommandAndFields) {
    // The assertion on the next line has to end the test when nothing was decoded, since the
    // optional is dereferenced after it.
    const std::optional<DecodedCdb> decoded = DecodeCdb(GetParam().cdb);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(Same(*decoded, GetParam().decoded)) << BridgeCommandName(decoded->command);
}

TEST_P(CommandCdbsTest, NoByteDiffersUnseen) {
    for (std::size_t i = 0; i < GetParam().cdb.size(); ++i) {
        // Flipping the lowest and the highest bit changes a byte by a little and by a lot. A
        // changed argument byte may still decode, as a length of 40 turned into 41 or 168 can, but
        // then the fields must differ.
        for (const int flip : {0x01, 0x80}) {
            std::vector<std::uint8_t> changed = GetParam().cdb;
            changed[i] = static_cast<std::uint8_t>(changed[i] ^ flip);
            const std::optional<DecodedCdb> decoded = DecodeCdb(changed);
            EXPECT_TRUE(!decoded || !Same(*decoded, GetParam().decoded)) << "byte " << i;
        }
    }
}

// The length of a CDB is part of what identifies it, so even a harmless looking zero at the end
// must make DecodeCdb return nothing.
TEST_P(CommandCdbsTest, OneByteMoreOrLessIsNoCommandOfTheSet) {
    std::vector<std::uint8_t> longer = GetParam().cdb;
    longer.push_back(0);
    EXPECT_FALSE(DecodeCdb(longer));
    std::vector<std::uint8_t> shorter = GetParam().cdb;
    shorter.pop_back();
    EXPECT_FALSE(DecodeCdb(shorter));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandCdbsTest, ::testing::ValuesIn(Cases()), CaseName{});

}  // namespace

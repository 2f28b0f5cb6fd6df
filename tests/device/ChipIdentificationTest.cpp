// GetChipType over simulated bridges: which ChipType each answer leads to, and which commands
// the device receives on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingUiHost.h"
#include "device/ChipCodeTable.h"
#include "device/ChipIdentification.h"
#include "sim/SimDeviceIo.h"

namespace {

using Commands = std::vector<std::string>;

constexpr char kPath[] = "usbstor#sim0";

const std::string kInq = "INQUIRY";
const std::string kId = "BRIDGE_ID";
const std::string kInfo = "BRIDGE_INFO";
const std::string kAlt = "BRIDGE_INFO_ALT";
const std::string kRb = "READ_BUFFER";
const std::string kSense = "REQUEST_SENSE";
const std::string kName = "CHIP_NAME";
const std::string kB5 = "VENDOR_B5";
const std::string kXdata = "READ_XDATA";

// row has to lie within the table. Callers below start at row 1: row 0 is an empty string, and the
// setters copy a fixed kModelCodeLength bytes.
const char* Code(int row) {
    return ChipCodeTable[row];
}

// Writes the maker letter and the code to INQUIRY bytes 36..39 without a terminator: 'k' and "760"
// give 6B 37 36 30.
void SetIdentity(SimBridge& b, std::uint8_t letter, const char* code) {
    b.inquiry[36] = letter;
    std::memcpy(&b.inquiry[37], code, kModelCodeLength);
}

// Writes bytes 8..10 of either information block. Signature, vendor and product bytes stay as they
// were.
void SetModelCode(std::array<std::uint8_t, 16>& block, const char* code) {
    std::memcpy(&block[8], code, kModelCodeLength);
}

void SetChipName(SimBridge& b, const char* name) {
    // Clearing first drops the tail of a longer earlier name and leaves zeros behind the new one;
    // an empty name becomes all zeros.
    b.chipName.fill(0);
    std::memcpy(b.chipName.data(), name, std::strlen(name));
}

// Makes stage B fail at the bridge ID so that READ BUFFER of buffer 1 decides.
void UseReadBuffer(SimBridge& b, std::uint8_t exponent, std::vector<std::uint8_t> data) {
    b.unsupported.insert(SimCommand::BridgeId);
    // Byte 0 is the power of two that sets the length of the data read: 3 asks for 8 bytes, 4 for
    // 16, 16 for 65536.
    b.buffer1Descriptor = {exponent, 0, 0, 0};
    b.buffer1Data = std::move(data);
}

// A bridge of the maker that answers every command but carries no known identity: INQUIRY
// bytes 36..39 are zero, the information blocks hold an unknown model code and product ID,
// the chip name matches no prefix.
SimBridge AnonymousBridge() {
    SimBridge b = SimBridge::Enclosure();
    std::fill(b.inquiry.begin() + 36, b.inquiry.end(), std::uint8_t{0});
    // Bytes 4..5 hold the product ID, here 0x1234. The signature and vendor bytes are kept, so the
    // block is still accepted but leads to no type.
    b.info[4] = 0x12;
    b.info[5] = 0x34;
    SetModelCode(b.info, "999");
    // Copied after the changes above, so the alternative block is equally anonymous. Tests that
    // alter info later leave infoAlt untouched.
    b.infoAlt = b.info;
    SetChipName(b, "k999X0");
    return b;
}

// One simulated device with the classifier on top. Declaration order is construction order and
// matters: io needs clock, ide needs io, identifier needs ide and ui, and disk is looked up after
// bridge has been attached. Tests change bridge to alter the answers and disk to inject faults,
// then call Classify() and read io for the commands sent and ui for message boxes.
struct ChipRig {
    SimClock clock;
    SimDeviceIo io{clock};
    IDEAccess ide{io};
    RecordingUiHost ui;
    ChipIdentifier identifier{ide, ui};
    std::shared_ptr<SimBridge> bridge;
    SimDisk& disk;

    explicit ChipRig(SimBridge model = AnonymousBridge())
        : bridge(io.AttachBridge(kPath, std::move(model))), disk(*io.Find(kPath)) {}
    std::uint8_t Classify() { return identifier.GetChipType(kPath); }
};

struct ChipCase {
    const char* name;
    std::function<void(SimBridge&, SimDisk&)> setup;
    int expected;
    Commands commands;
};

// Builds a new rig per case, so faults and exchanges do not pass from one to the next. It also
// demands that no message box appears, so the type 8 cases that expect one need a loop of their
// own.
void RunCases(const std::vector<ChipCase>& cases) {
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChipRig rig;
        c.setup(*rig.bridge, rig.disk);
        EXPECT_EQ(rig.Classify(), c.expected);
        EXPECT_EQ(rig.io.CommandNames(), c.commands);
        EXPECT_TRUE(rig.ui.boxes.empty());
    }
}

TEST(ChipIdentification, CommandsEachKindOfDeviceReceives) {
    {
        SCOPED_TRACE("the enclosure's bridge");
        ChipRig rig(SimBridge::Enclosure());
        EXPECT_EQ(rig.Classify(), kChipTypeTarget);
        EXPECT_EQ(rig.io.CommandNames(), Commands{kInq});
    }
    {
        SCOPED_TRACE("a device that fails INQUIRY");
        ChipRig rig(SimBridge::Enclosure());
        // A failed INQUIRY skips the bridge ID, information block and READ BUFFER stages; the chip
        // name is still asked for.
        rig.disk.faults.push_back({SimCommand::Inquiry, 1, FaultKind::RequestFails, 0});
        EXPECT_EQ(rig.Classify(), kChipTypeNone);
        EXPECT_EQ(rig.io.CommandNames(), (Commands{kInq, kName}));
    }
    {
        SCOPED_TRACE("a device that answers only INQUIRY");
        ChipRig rig(SimBridge::PlainDisk());
        EXPECT_EQ(rig.Classify(), kChipTypeNone);
        // The failed bridge ID leads to READ BUFFER instead of the information blocks, and the
        // failed READ BUFFER brings its REQUEST SENSE.
        EXPECT_EQ(rig.io.CommandNames(), (Commands{kInq, kId, kRb, kSense, kName}));
    }
    {
        SCOPED_TRACE("nothing behind the path");
        SimClock clock;
        SimDeviceIo io{clock};
        IDEAccess ide{io};
        RecordingUiHost ui;
        // ChipRig attaches a bridge in its constructor, so the parts are built by hand here. With
        // a null target the sequence is that of a failed INQUIRY.
        io.Attach(kPath, nullptr);
        EXPECT_EQ(ChipIdentifier(ide, ui).GetChipType(kPath), kChipTypeNone);
        EXPECT_EQ(io.CommandNames(), (Commands{kInq, kName}));
    }
}

// Letter and code count together: 'k' with a known code settles the type, while a wrong letter or
// an unknown code moves on to the later stages. The alias is taken as 9 although it is in no row
// of the table.
TEST(ChipIdentification, InquiryIdentity) {
    RunCases({
        {"k760", [](SimBridge& b, SimDisk&) { SetIdentity(b, 'k', "760"); }, 22, {kInq}},
        {"another letter before 760 goes on to the bridge ID",
         [](SimBridge& b, SimDisk&) { SetIdentity(b, 'K', "760"); },
         0,
         {kInq, kId, kInfo, kName}},
        {"alias code of 9",
         [](SimBridge& b, SimDisk&) { SetIdentity(b, 'k', kChipType9AliasCode); },
         9,
         {kInq}},
        {"alias code after another letter",
         [](SimBridge& b, SimDisk&) { SetIdentity(b, 'x', kChipType9AliasCode); },
         0,
         {kInq, kId, kInfo, kName}},
        {"unknown code",
         [](SimBridge& b, SimDisk&) { SetIdentity(b, 'k', "998"); },
         0,
         {kInq, kId, kInfo, kName}},
    });
}

// The type then comes from bits 5 and 6 of the first bridge ID byte, as 35 + ((byte0 >> 5) & 3):
// 0x20 gives 36, 0x40 gives 37, 0x60 gives 38. 0x9F has every other bit set and still gives 35.
// The chip name is not read afterwards.
TEST(ChipIdentification, BridgeIdBitsWhenTheBlockLacksTheSignature) {
    const struct {
        std::uint8_t byte0;
        int expected;
    } cases[] = {{0x60, 38}, {0x20, 36}, {0x40, 37}, {0x9F, 35}, {0x00, 35}, {0xFF, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte0));
        ChipRig rig;
        // The read still succeeds and returns zeros; a failing read would lead to the alternative
        // block instead.
        rig.bridge->info.fill(0);
        rig.bridge->bridgeId = {c.byte0, 0x00};
        EXPECT_EQ(rig.Classify(), c.expected);
        EXPECT_EQ(rig.io.CommandNames(), (Commands{kInq, kId, kInfo}));
    }
}

TEST(ChipIdentification, BridgeInformationBlock) {
    RunCases({
        {"vendor 6A4E with product 7B19 is 39 whatever the model code",
         [](SimBridge& b, SimDisk&) {
             // The product is tested together with the vendor ahead of the model code, which on
             // its own would give 22.
             b.info[4] = 0x7B;
             b.info[5] = 0x19;
             SetModelCode(b.info, "760");
         },
         39,
         {kInq, kId, kInfo}},
        {"vendor 6A4E with another product and model code 760",
         [](SimBridge& b, SimDisk&) {
             b.info[4] = 0x7B;
             b.info[5] = 0x18;
             SetModelCode(b.info, "760");
         },
         22,
         {kInq, kId, kInfo}},
        {"product 7B19 of another vendor",
         [](SimBridge& b, SimDisk&) {
             // Changes the vendor's low byte. The product alone does not count, so the unknown
             // code 999 is looked up in vain.
             b.info[3] = 0x4F;
             b.info[4] = 0x7B;
             b.info[5] = 0x19;
         },
         0,
         {kInq, kId, kInfo, kName}},
        {"alias code of 9 in the block",
         [](SimBridge& b, SimDisk&) { SetModelCode(b.info, kChipType9AliasCode); },
         9,
         {kInq, kId, kInfo}},
        {"unknown model code", [](SimBridge&, SimDisk&) {}, 0, {kInq, kId, kInfo, kName}},
    });
}

// Once its signature is found, the alternative block gets a table lookup and nothing else. Without
// the signature it yields no type, unlike the main block, where the bridge ID bits then decide.
TEST(ChipIdentification, AlternativeBlockAfterTheBridgeInformationFails) {
    const auto infoFails = [](SimBridge& b) { b.unsupported.insert(SimCommand::BridgeInfo); };
    RunCases({
        {"model code of a row",
         [&](SimBridge& b, SimDisk&) {
             infoFails(b);
             SetModelCode(b.infoAlt, Code(6));
         },
         6,
         {kInq, kId, kInfo, kAlt}},
        {"no alias test here",
         [&](SimBridge& b, SimDisk&) {
             infoFails(b);
             SetModelCode(b.infoAlt, kChipType9AliasCode);
         },
         0,
         {kInq, kId, kInfo, kAlt, kName}},
        {"no vendor and product test here",
         [&](SimBridge& b, SimDisk&) {
             infoFails(b);
             b.infoAlt[4] = 0x7B;
             b.infoAlt[5] = 0x19;
         },
         0,
         {kInq, kId, kInfo, kAlt, kName}},
        {"block without signature",
         [&](SimBridge& b, SimDisk&) {
             infoFails(b);
             SetModelCode(b.infoAlt, Code(6));
             b.infoAlt[0] = 0;
         },
         0,
         {kInq, kId, kInfo, kAlt, kName}},
        {"alternative block fails too",
         [&](SimBridge& b, SimDisk&) {
             infoFails(b);
             b.unsupported.insert(SimCommand::BridgeInfoAlt);
         },
         0,
         {kInq, kId, kInfo, kAlt, kName}},
    });
}

// Rows 14 and 19 in packed BCD at data bytes 4..5, row 15 in ASCII at bytes 3..5.
std::vector<std::uint8_t> PackedBcd(int row, std::size_t size) {
    std::vector<std::uint8_t> data(size, 0);
    const char* code = Code(row);
    // "760" would be stored as 07 60: the first digit alone in byte 4, the other two as the high
    // and low half of byte 5. size must be at least 6.
    data[4] = static_cast<std::uint8_t>(code[0] - '0');
    data[5] = static_cast<std::uint8_t>(16 * (code[1] - '0') + (code[2] - '0'));
    return data;
}

std::vector<std::uint8_t> Ascii(int row, std::size_t size) {
    std::vector<std::uint8_t> data(size, 0);
    // "760" would be 37 36 30 in bytes 3..5, so 8 is the smallest power of two that holds it.
    std::memcpy(&data[3], Code(row), kModelCodeLength);
    return data;
}

// Two READ BUFFER requests are expected, first the descriptor for the length, then the data. Row
// 14 is accepted as packed BCD, while its digits in ASCII match nothing and leave the chip name to
// decide.
TEST(ChipIdentification, ReadBufferPatternsAfterTheBridgeIdFails) {
    RunCases({
        {"row 14 in packed BCD",
         [](SimBridge& b, SimDisk&) { UseReadBuffer(b, 4, PackedBcd(14, 16)); },
         14,
         {kInq, kId, kRb, kRb}},
        {"row 19 in packed BCD",
         [](SimBridge& b, SimDisk&) { UseReadBuffer(b, 4, PackedBcd(19, 16)); },
         19,
         {kInq, kId, kRb, kRb}},
        {"row 15 in ASCII, in the smallest read that holds it",
         [](SimBridge& b, SimDisk&) { UseReadBuffer(b, 3, Ascii(15, 8)); },
         15,
         {kInq, kId, kRb, kRb}},
        {"row 14's code in ASCII is no pattern",
         [](SimBridge& b, SimDisk&) { UseReadBuffer(b, 4, Ascii(14, 16)); },
         0,
         {kInq, kId, kRb, kRb, kName}},
        {"data read fails",
         [](SimBridge& b, SimDisk& d) {
             UseReadBuffer(b, 4, PackedBcd(14, 16));
             // The second READ BUFFER is the data read; the descriptor before it still succeeds.
             d.faults.push_back({SimCommand::ReadBuffer, 2, FaultKind::CheckCondition, 0});
         },
         0,
         {kInq, kId, kRb, kRb, kSense, kName}},
        {"descriptor read fails",
         [](SimBridge& b, SimDisk&) {
             UseReadBuffer(b, 4, PackedBcd(14, 16));
             b.unsupported.insert(SimCommand::ReadBuffer);
         },
         0,
         {kInq, kId, kRb, kSense, kName}},
    });
}

// Row 15's code is in the data for every exponent, so a result of 0 is due to the length. 2^16 =
// 65536 is read; 2^17 and above stop after the 4-byte descriptor. 2^2 = 4 ends before byte 5, and
// 2^0 = 1 is sent as 2; both are read but match nothing.
TEST(ChipIdentification, ReadBufferLengthIsBounded) {
    const struct {
        std::uint8_t exponent;
        int expected;
        std::vector<std::uint32_t> readLengths;  // of the READ BUFFER exchanges
    } cases[] = {
        {16, 15, {4, 65536}},                                  // the largest read sent
        {17, 0, {4}},                                          // larger: no data read
        {24, 0, {4}},         {0xFF, 0, {4}}, {2, 0, {4, 4}},  // too short for bytes 3..5
        {0, 0, {4, 2}},  // a one-byte read goes out as two bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.exponent));
        ChipRig rig;
        UseReadBuffer(*rig.bridge, c.exponent, Ascii(15, 65536));
        EXPECT_EQ(rig.Classify(), c.expected);
        std::vector<std::uint32_t> lengths;
        for (const ExchangeRecord& exchange : rig.io.Exchanges()) {
            if (exchange.Command() == SimCommand::ReadBuffer) {
                lengths.push_back(exchange.transferLength);
            }
        }
        EXPECT_EQ(lengths, c.readLengths);
    }
}

// Prefixes are compared in full and by case: "k3301234" is 7 because it starts with k330, while
// "k316L" lacks the last letter of k316LP and "k583" lacks the A or L that tells 32 from 34.
TEST(ChipIdentification, ChipNamePrefixes) {
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"k301A", 1},  {"k316LP", 4},   {"k320A", 5}, {"k583L", 34}, {"k583A", 32}, {"k330", 7},
        {"k350A", 11}, {"k3301234", 7}, {"k316L", 0}, {"K301A", 0},  {"k583", 0},   {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChipRig rig;
        SetChipName(*rig.bridge, c.name);
        EXPECT_EQ(rig.Classify(), c.expected);
        EXPECT_EQ(rig.io.CommandNames(), (Commands{kInq, kId, kInfo, kName}));
    }
}

// Types 1, 3 and 32 are followed by a chip name request, as is the lack of a type; 2 and 14 are
// not. A matching prefix replaces the type, and a failed request leaves it as it was.
TEST(ChipIdentification, FinalStageRefinesOnlyItsFamilies) {
    RunCases({
        {"3 refined to 4",
         [](SimBridge& b, SimDisk&) {
             SetIdentity(b, 'k', Code(3));
             SetChipName(b, "k316LP01");
         },
         4,
         {kInq, kName}},
        {"32 refined to 34",
         [](SimBridge& b, SimDisk&) {
             SetIdentity(b, 'k', Code(32));
             SetChipName(b, "k583L");
         },
         34,
         {kInq, kName}},
        {"1 kept when the chip name fails",
         [](SimBridge& b, SimDisk&) {
             SetIdentity(b, 'k', Code(1));
             // This name would give 34 if it could be read, so a result of 1 shows that the failed
             // read changed nothing.
             SetChipName(b, "k583L");
             b.unsupported.insert(SimCommand::ChipName);
         },
         1,
         {kInq, kName}},
        {"INQUIRY fails, the chip name still decides",
         [](SimBridge& b, SimDisk& d) {
             SetChipName(b, "k350A");
             d.faults.push_back({SimCommand::Inquiry, 1, FaultKind::RequestFails, 0});
         },
         11,
         {kInq, kName}},
        {"2 is not refined",
         [](SimBridge& b, SimDisk&) {
             SetIdentity(b, 'k', Code(2));
             SetChipName(b, "k301A");
         },
         2,
         {kInq}},
        {"14 from READ BUFFER is not refined",
         [](SimBridge& b, SimDisk&) {
             UseReadBuffer(b, 4, PackedBcd(14, 16));
             SetChipName(b, "k301A");
         },
         14,
         {kInq, kId, kRb, kRb}},
    });
}

// A 12 found by lookup triggers VENDOR B5, and an answer makes it 30. If that fails, READ XDATA
// follows, but the type stays 12 whether it succeeds or not. A 30 found by lookup skips both.
TEST(ChipIdentification, TwelveAnsweringVendorB5IsThirty) {
    RunCases({
        {"answers", [](SimBridge& b, SimDisk&) { SetIdentity(b, 'k', Code(12)); }, 30, {kInq, kB5}},
        {"fails, revision check still sent",
         [](SimBridge& b, SimDisk&) {
             SetIdentity(b, 'k', Code(12));
             b.unsupported.insert(SimCommand::VendorB5);
         },
         12,
         {kInq, kB5, kXdata}},
        {"fails, revision check fails too",
         [](SimBridge& b, SimDisk&) {
             SetIdentity(b, 'k', Code(12));
             b.unsupported.insert(SimCommand::VendorB5);
             b.unsupported.insert(SimCommand::ReadXdata);
         },
         12,
         {kInq, kB5, kXdata}},
        {"30 by lookup", [](SimBridge& b, SimDisk&) { SetIdentity(b, 'k', Code(30)); }, 30, {kInq}},
    });
}

// For type 8 a 12-byte information block is read, which just reaches the revision at byte 11. '1'
// and '2' pass; the other revisions tried, a broken signature and a failed read raise the box. The
// type stays 8 either way.
TEST(ChipIdentification, EightChecksTheShortInformationBlock) {
    const struct {
        const char* name;
        std::function<void(SimBridge&, SimDisk&)> setup;
        bool box;
    } cases[] = {
        {"revision 1", [](SimBridge& b, SimDisk&) { b.info[11] = '1'; }, false},
        {"revision 2", [](SimBridge& b, SimDisk&) { b.info[11] = '2'; }, false},
        {"revision 3", [](SimBridge& b, SimDisk&) { b.info[11] = '3'; }, true},
        {"revision 0 byte", [](SimBridge& b, SimDisk&) { b.info[11] = 0; }, true},
        {"no signature", [](SimBridge& b, SimDisk&) { b.info[1] = 0; }, true},
        {"read fails", [](SimBridge& b, SimDisk&) { b.unsupported.insert(SimCommand::BridgeInfo); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChipRig rig;
        SetIdentity(*rig.bridge, 'k', Code(8));
        c.setup(*rig.bridge, rig.disk);
        EXPECT_EQ(rig.Classify(), 8);
        EXPECT_EQ(rig.io.CommandNames(), (Commands{kInq, kInfo}));
        EXPECT_EQ(rig.io.Exchanges().back().transferLength, 12u);
        ASSERT_EQ(rig.ui.boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(rig.ui.boxes[0].text, "Get chip information fail !");
            EXPECT_EQ(rig.ui.boxes[0].caption, "Error");
            EXPECT_EQ(rig.ui.boxes[0].style, MessageBoxStyle::kIconError);
        }
    }
}

// Every row's code, presented in each of the three stages that look codes up, yields the first
// row with that code; the rows that repeat a lower code never come out of a lookup.
TEST(ChipIdentification, LookupYieldsTheFirstRowWithTheCode) {
    enum class Stage { Inquiry, BridgeInfo, BridgeInfoAlt };
    // Finds the expected row independently of the classifier. The given row matches itself at the
    // latest, so the final 0 is not reached for rows from 1 up.
    const auto firstRow = [](int row) {
        for (int r = 1; r < static_cast<int>(kChipCodeRows); ++r) {
            if (std::strcmp(Code(r), Code(row)) == 0) {
                return r;
            }
        }
        return 0;
    };
    for (const Stage stage : {Stage::Inquiry, Stage::BridgeInfo, Stage::BridgeInfoAlt}) {
        for (int row = 1; row < static_cast<int>(kChipCodeRows); ++row) {
            SCOPED_TRACE(std::to_string(static_cast<int>(stage)) + " row " + std::to_string(row));
            // The anonymous chip name matches no prefix, so types that go on to the chip name
            // stage keep the row that was looked up.
            ChipRig rig;
            rig.bridge->unsupported.insert(SimCommand::VendorB5);  // 12 stays 12
            switch (stage) {
                case Stage::Inquiry:
                    SetIdentity(*rig.bridge, 'k', Code(row));
                    break;
                case Stage::BridgeInfo:
                    SetModelCode(rig.bridge->info, Code(row));
                    break;
                case Stage::BridgeInfoAlt:
                    // The main block has to fail first; as long as it can be read, infoAlt is not
                    // asked for.
                    rig.bridge->unsupported.insert(SimCommand::BridgeInfo);
                    SetModelCode(rig.bridge->infoAlt, Code(row));
                    break;
            }
            const int chipType = rig.Classify();
            EXPECT_EQ(chipType, firstRow(row));
            // These rows repeat a lower code, so no lookup may yield them. 4, 34, 35, 37, 38 and
            // 39 repeat one as well, but other stages assign those types directly.
            EXPECT_FALSE(chipType == 10 || (chipType >= 23 && chipType <= 29));
        }
    }
}

}  // namespace

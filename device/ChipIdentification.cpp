#include "device/ChipIdentification.h"

#include <cstring>

#include "device/ChipCodeTable.h"

namespace {

// INQUIRY bytes 36..39: the maker letter and the model code.
constexpr std::size_t kIdentityOffset = 36;

// Bridge information block fields.
constexpr std::size_t kInfoModelCodeOffset = 8;
constexpr std::size_t kInfoRevisionOffset = 11;
constexpr std::uint32_t kShortBridgeInfoLength = 12;

// ChipTypes 35..38 come from bits 5 and 6 of bridge ID byte 0.
constexpr std::uint8_t kBridgeIdFamilyBase = 35;
constexpr unsigned kBridgeIdFamilyShift = 5;
constexpr unsigned kBridgeIdFamilyMask = 0x3;

// ChipType 39: the maker's vendor ID with the product ID of an older bridge.
constexpr std::uint8_t kOlderBridgeChipType = 39;
constexpr std::uint8_t kOlderBridgeProductHigh = 0x7B;
constexpr std::uint8_t kOlderBridgeProductLow = 0x19;

// READ BUFFER of the identification buffer (ChipIdentification.h): its descriptor, then 2^n
// data bytes.
constexpr std::size_t kPatternDataEnd = 6;  // the patterns read bytes 3..5

// Chip name: read with a generous length, compared over its first 8 bytes.
constexpr std::uint32_t kChipNameReadLength = 40;
constexpr std::size_t kChipNameCompareLength = 8;

constexpr std::uint8_t kShortInfoChipType = 8;
constexpr std::uint8_t kB5CheckedChipType = 12;
constexpr std::uint8_t kB5AnsweringChipType = 30;
constexpr std::uint8_t kPackedBcdChipTypeA = 14;
constexpr std::uint8_t kPackedBcdChipTypeB = 19;
constexpr std::uint8_t kAsciiPatternChipType = 15;

constexpr char kChipInfoFailText[] = "Get chip information fail !";
constexpr char kChipInfoFailCaption[] = "Error";

bool HasSignature(const std::uint8_t* info) {
    return info[0] == kBridgeSignature0 && info[1] == kBridgeSignature1;
}

bool IsAliasCode(const std::uint8_t* code) {
    return std::memcmp(code, kChipType9AliasCode, kModelCodeLength) == 0;
}

std::uint8_t LookupWithAlias(const std::uint8_t* code) {
    const std::uint8_t chipType = LookupChipCode(code);
    if (chipType == 0 && IsAliasCode(code)) {
        return kAliasChipType;
    }
    return chipType;
}

std::uint8_t DigitValue(char digit) {
    return static_cast<std::uint8_t>(digit - '0');
}

// Data bytes 4 and 5 hold the row's code in packed BCD with a leading zero digit.
bool MatchesPackedBcd(const std::uint8_t* data, std::uint8_t row) {
    const char* code = ChipCodeTable[row];
    return data[4] == DigitValue(code[0]) &&
           data[5] == static_cast<std::uint8_t>(16 * DigitValue(code[1]) + DigitValue(code[2]));
}

// Data bytes 3..5 hold the row's code as ASCII.
bool MatchesAscii(const std::uint8_t* data, std::uint8_t row) {
    return std::memcmp(&data[3], ChipCodeTable[row], kModelCodeLength) == 0;
}

std::uint8_t MatchIdentificationData(const std::uint8_t* data) {
    if (MatchesPackedBcd(data, kPackedBcdChipTypeA)) {
        return kPackedBcdChipTypeA;
    }
    if (MatchesPackedBcd(data, kPackedBcdChipTypeB)) {
        return kPackedBcdChipTypeB;
    }
    if (MatchesAscii(data, kAsciiPatternChipType)) {
        return kAsciiPatternChipType;
    }
    return kChipTypeNone;
}

// Stage A: the identity in INQUIRY bytes 36..39.
std::uint8_t IdentityFromInquiry(const std::uint8_t* inquiry) {
    if (inquiry[kIdentityOffset] != kMakerLetter) {
        return kChipTypeNone;
    }
    return LookupWithAlias(&inquiry[kIdentityOffset + 1]);
}

// Stage B: the bridge information block, with the bridge ID for blocks without signature.
std::uint8_t IdentityFromBridgeInfo(const std::uint8_t* info, const std::uint8_t* bridgeId) {
    if (!HasSignature(info)) {
        const unsigned family = (bridgeId[0] >> kBridgeIdFamilyShift) & kBridgeIdFamilyMask;
        return static_cast<std::uint8_t>(kBridgeIdFamilyBase + family);
    }
    // The vendor and product IDs written out in hexadecimal contain "6A4E" and "7B19"
    // exactly when the bytes are these.
    if (info[2] == kMakerVendorIdHigh && info[3] == kMakerVendorIdLow &&
        info[4] == kOlderBridgeProductHigh && info[5] == kOlderBridgeProductLow) {
        return kOlderBridgeChipType;
    }
    return LookupWithAlias(&info[kInfoModelCodeOffset]);
}

// Stage C: the alternative bridge information block, model code only.
std::uint8_t IdentityFromBridgeInfoAlt(IDEAccess& ide, const char* path) {
    std::uint8_t info[kBridgeInfoLength] = {};
    std::uint32_t transferred = 0;
    if (ide.ReadBridgeInfoAlt(path, info, kBridgeInfoLength, transferred) == 0 ||
        !HasSignature(info)) {
        return kChipTypeNone;
    }
    return LookupChipCode(&info[kInfoModelCodeOffset]);
}

// Stage D: the identification buffer read with READ BUFFER.
std::uint8_t IdentityFromReadBuffer(IDEAccess& ide, const char* path) {
    std::uint8_t descriptor[kDescriptorLength] = {};
    if (ide.ReadBufferCmd(path, kReadBufferModeDescriptor, kIdentificationBufferId, 0, descriptor,
                          kDescriptorLength) == 0) {
        return kChipTypeNone;
    }
    const std::uint8_t exponent = descriptor[0];
    if (exponent > kMaxIdentificationExponent) {
        return kChipTypeNone;
    }
    const std::uint32_t length = std::uint32_t{1} << exponent;
    const AlignedBuffer data(length);
    if (!data || ide.ReadBufferCmd(path, kReadBufferModeData, kIdentificationBufferId, 0,
                                   data.data(), length) == 0) {
        return kChipTypeNone;
    }
    return length >= kPatternDataEnd ? MatchIdentificationData(data.data()) : kChipTypeNone;
}

// Stages A to D; every failed command selects the next stage.
std::uint8_t IdentifyByStages(IDEAccess& ide, const char* path) {
    std::uint8_t inquiry[kInquiryLength] = {};
    if (ide.Inquiry(path, inquiry, kInquiryLength) == 0) {
        return kChipTypeNone;
    }
    const std::uint8_t fromInquiry = IdentityFromInquiry(inquiry);
    if (fromInquiry != kChipTypeNone) {
        return fromInquiry;
    }
    std::uint8_t bridgeId[kBridgeIdLength] = {};
    if (ide.ReadBridgeId(path, bridgeId) == 0) {
        return IdentityFromReadBuffer(ide, path);
    }
    std::uint8_t info[kBridgeInfoLength] = {};
    std::uint32_t transferred = 0;
    if (ide.ReadBridgeInfo(path, info, kBridgeInfoLength, transferred) == 0) {
        return IdentityFromBridgeInfoAlt(ide, path);
    }
    return IdentityFromBridgeInfo(info, bridgeId);
}

bool RefinedByChipName(std::uint8_t chipType) {
    switch (chipType) {
        case 0:
        case 1:
        case 3:
        case 5:
        case 7:
        case 11:
        case 32:
            return true;
        default:
            return false;
    }
}

std::uint8_t RefineByChipName(IDEAccess& ide, const char* path, std::uint8_t chipType) {
    std::uint8_t name[kChipNameReadLength] = {};
    if (ide.ReadChipName(path, name, kChipNameReadLength) == 0) {
        return chipType;
    }
    for (const ChipNamePrefix& prefix : kChipNamePrefixes) {
        const std::size_t length = std::strlen(prefix.text);
        if (length <= kChipNameCompareLength && std::memcmp(name, prefix.text, length) == 0) {
            return prefix.chipType;
        }
    }
    return chipType;
}

// The short information block must carry the signature and revision "1" or "2".
bool ShortBridgeInfoValid(IDEAccess& ide, const char* path) {
    std::uint8_t info[kShortBridgeInfoLength] = {};
    std::uint32_t transferred = 0;
    if (ide.ReadBridgeInfo(path, info, kShortBridgeInfoLength, transferred) == 0 ||
        !HasSignature(info)) {
        return false;
    }
    const std::uint8_t revision = info[kInfoRevisionOffset];
    return revision == '1' || revision == '2';
}

std::uint8_t CheckVendorB5(IDEAccess& ide, const char* path) {
    std::uint8_t reply[kVendorB5Length] = {};
    if (ide.VendorB5Read(path, kVendorB5P, kVendorB5Q, reply, kVendorB5Length) != 0) {
        return kB5AnsweringChipType;
    }
    ide.CheckXdataRevision(path);  // the exchange takes place; its answer changes nothing
    return kB5CheckedChipType;
}

}  // namespace

std::uint8_t ChipIdentifier::GetChipType(const char* path) {
    const std::uint8_t chipType = IdentifyByStages(ide_, path);
    if (RefinedByChipName(chipType)) {
        return RefineByChipName(ide_, path, chipType);
    }
    if (chipType == kShortInfoChipType) {
        if (!ShortBridgeInfoValid(ide_, path)) {
            ui_.ShowMessageA(kChipInfoFailText, kChipInfoFailCaption,
                             MessageBoxStyle::kOk | MessageBoxStyle::kIconError);
        }
        return chipType;
    }
    if (chipType == kB5CheckedChipType) {
        return CheckVendorB5(ide_, path);
    }
    return chipType;
}

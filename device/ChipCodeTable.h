// The identifiers of the maker's bridge families: the model-code table whose row index is the
// ChipType, the alias code of ChipType 9, the chip-name prefixes of the older families, and the
// maker letter and vendor ID that every bridge of the maker reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kChipCodeRows = 40;
inline constexpr std::size_t kChipCodeRowSize = 50;
inline constexpr std::size_t kModelCodeLength = 3;

// Row 0 is empty; rows 1..39 hold a three-digit model code. Several rows repeat the code of a
// lower row: a lookup never yields those, other identification stages do.
extern const char ChipCodeTable[kChipCodeRows][kChipCodeRowSize];

// A model code without a row of its own that also stands for ChipType 9.
inline constexpr std::uint8_t kAliasChipType = 9;
extern const char kChipType9AliasCode[kModelCodeLength + 1];

// Identity strings of older families, matched against the start of the chip name in this order.
struct ChipNamePrefix {
    const char* text;
    std::uint8_t chipType;
};
inline constexpr std::size_t kChipNamePrefixCount = 7;
extern const std::array<ChipNamePrefix, kChipNamePrefixCount> kChipNamePrefixes;

// The maker letter that starts every identity string (INQUIRY bytes 36..39, chip names).
inline constexpr std::uint8_t kMakerLetter = 'k';

// Bytes 2..3 of a bridge information block of the maker, after its signature (kBridgeSignature0
// and 1, device/IDEAccess.h): the maker's USB vendor ID, most significant byte first.
inline constexpr std::uint8_t kMakerVendorIdHigh = 0x6A;
inline constexpr std::uint8_t kMakerVendorIdLow = 0x4E;

// The first row 1..39 whose code equals the three bytes at `code`, or 0 when none does.
std::uint8_t LookupChipCode(const std::uint8_t* code);

// Bridge chip identification: which of the maker's bridge families a device carries.
#pragma once

#include <cstdint>

#include "device/IDEAccess.h"
#include "platform/UiHost.h"

// ChipType: a row of the model-code table; 0 means not identified.
inline constexpr std::uint8_t kChipTypeNone = 0;
inline constexpr std::uint8_t kChipTypeTarget = 22;  // the enclosure's bridge, model code 760

// READ BUFFER of the identification buffer: its descriptor, then 2^n data bytes. The length is
// bounded: a bridge reporting a larger exponent is not identified this way and no data read
// is sent, since a shorter read than the bridge means to deliver is a phase error on USB.
inline constexpr std::uint8_t kIdentificationBufferId = 1;
inline constexpr std::uint8_t kMaxIdentificationExponent = 16;  // 64 KiB

// The vendor read that tells ChipType 30 from ChipType 12: the one answering it is 30.
inline constexpr std::uint8_t kVendorB5P = 0x64;
inline constexpr std::uint8_t kVendorB5Q = 0x01;
inline constexpr std::uint32_t kVendorB5Length = 512;

class ChipIdentifier {
public:
    ChipIdentifier(IDEAccess& ide, UiHost& ui) : ide_(ide), ui_(ui) {}

    // Asks the device its identity stage by stage and returns its ChipType. Always returns;
    // may show one error box for a family whose information block is inconsistent.
    std::uint8_t GetChipType(const char* path);

private:
    IDEAccess& ide_;
    UiHost& ui_;
};

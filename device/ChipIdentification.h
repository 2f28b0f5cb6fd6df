// Bridge chip identification: which of the maker's bridge families a device carries.
#pragma once

#include <cstdint>

#include "device/IDEAccess.h"
#include "platform/UiHost.h"

// ChipType: a row of the model-code table; 0 means not identified.
inline constexpr std::uint8_t kChipTypeNone = 0;
inline constexpr std::uint8_t kChipTypeTarget = 22;  // the enclosure's bridge, model code 760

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

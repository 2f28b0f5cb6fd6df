/*
 * Holds the identification tables and a linear search over the model codes. The row index is
 * itself the result, so inserting or reordering rows renumbers every later ChipType.
 */
#include "device/ChipCodeTable.h"

#include <cstring>

// clang-format off
const char ChipCodeTable[kChipCodeRows][kChipCodeRowSize] = {
    "",                                                    //  0: not identified
    "301", "311", "316", "316", "320", "325", "330",       //  1..7  (4 repeats 3)
    "335", "340", "340", "350", "355", "360",              //  8..13 (10 repeats 9)
    "512", "518", "520", "535", "536", "551", "561",       // 14..20
    "562", "760",                                          // 21, 22: the enclosure's bridge
    "512", "518", "520", "535", "551", "561", "562",       // 23..29 repeat 14..17, 19..21
    "577", "580", "583", "590",                            // 30..33
    "583", "590", "591", "591", "591", "311",              // 34 = 32, 35 = 33, 37 = 38 = 36, 39 = 2
};
// clang-format on

const char kChipType9AliasCode[kModelCodeLength + 1] = "345";

// These entries can name rows the code search cannot reach: "k316LP" gives 4, while the code "316"
// stops at row 3.
const std::array<ChipNamePrefix, kChipNamePrefixCount> kChipNamePrefixes = {{
    {"k301A", 1},
    {"k316LP", 4},
    {"k320A", 5},
    {"k583L", 34},
    {"k583A", 32},
    {"k330", 7},
    {"k350A", 11},
}};

// Compares exactly three bytes, so `code` needs no terminator and may point into a reply.
std::uint8_t LookupChipCode(const std::uint8_t* code) {
    for (std::size_t row = 1; row < kChipCodeRows; ++row) {
        if (std::memcmp(ChipCodeTable[row], code, kModelCodeLength) == 0) {
            return static_cast<std::uint8_t>(row);
        }
    }
    return 0;
}

// The model-code table and the family constants keep the rules the classifier relies on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "device/ChipCodeTable.h"

namespace {

// Checks the constant tables directly, with no device involved. Rows from 1 up must hold
// three-digit codes, and a set of the codes already seen tells which rows repeat a lower one; the
// chip-name prefixes must keep their lengths, types and order. The helper tests the length first,
// so the digit reads stay inside the text.
bool IsModelCode(const char* text) {
    return std::strlen(text) == kModelCodeLength &&
           std::isdigit(static_cast<unsigned char>(text[0])) &&
           std::isdigit(static_cast<unsigned char>(text[1])) &&
           std::isdigit(static_cast<unsigned char>(text[2]));
}

TEST(ChipCodeTable, RowsRepeatALowerCodeExactlyWhereIntended) {
    const std::set<int> repeating = {4, 10, 23, 24, 25, 26, 27, 28, 29, 34, 35, 37, 38, 39};
    EXPECT_STREQ(ChipCodeTable[0], "");
    EXPECT_STREQ(ChipCodeTable[22], "760");
    std::set<std::string> seen;
    for (int row = 1; row < static_cast<int>(kChipCodeRows); ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(IsModelCode(ChipCodeTable[row]));
        // insert().second is false when the code is already in the set, so this marks the later of
        // two equal rows, which a search from row 1 up does not reach.
        const bool repeats = !seen.insert(ChipCodeTable[row]).second;
        EXPECT_EQ(repeats, repeating.count(row) == 1);
    }
    EXPECT_TRUE(IsModelCode(kChipType9AliasCode));
    // The alias is no row's code, so a table lookup cannot find it and type 9 needs a separate
    // comparison.
    EXPECT_EQ(seen.count(kChipType9AliasCode), 0u);
}

TEST(ChipCodeTable, ChipNamePrefixesHaveTheirFormAndOrder) {
    const std::size_t lengths[kChipNamePrefixCount] = {5, 6, 5, 5, 5, 4, 5};
    const std::uint8_t chipTypes[kChipNamePrefixCount] = {1, 4, 5, 34, 32, 7, 11};
    for (std::size_t i = 0; i < kChipNamePrefixCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::strlen(kChipNamePrefixes[i].text), lengths[i]);
        EXPECT_EQ(kChipNamePrefixes[i].text[0], static_cast<char>(kMakerLetter));
        EXPECT_EQ(kChipNamePrefixes[i].chipType, chipTypes[i]);
        // No prefix starts with an earlier one, which would shadow it.
        for (std::size_t j = 0; j < i; ++j) {
            const char* earlier = kChipNamePrefixes[j].text;
            EXPECT_NE(std::strncmp(kChipNamePrefixes[i].text, earlier, std::strlen(earlier)), 0);
        }
    }
}

}  // namespace

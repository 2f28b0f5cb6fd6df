// Names parameterized cases after the `name` field of their table row.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Case tables print as their names, in test listings too (bring it in with `using ::PrintTo`
// where the tables are declared).
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};

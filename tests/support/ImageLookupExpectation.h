// What a case of the image-file lookup expects of the store's answer, on either port: the
// image's bytes served, or none and a reason that names the file and then says what is wrong.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ResourceStore.h"

// `problem` is how the reason goes on after the file's name; null when the file is served.
inline void ExpectLookedUp(const ResourceData& found, const std::string& path, const char* problem,
                           const std::vector<std::uint8_t>& image) {
    ASSERT_TRUE(found.found);
    if (problem == nullptr) {
        ASSERT_NE(found.bytes, nullptr) << found.problem;
        EXPECT_EQ(std::vector<std::uint8_t>(found.bytes, found.bytes + found.size), image);
        return;
    }
    EXPECT_EQ(found.bytes, nullptr);
    ASSERT_NE(found.problem, nullptr);
    EXPECT_EQ(std::string(found.problem).rfind("the image file " + path + " " + problem, 0), 0u)
        << found.problem;
}

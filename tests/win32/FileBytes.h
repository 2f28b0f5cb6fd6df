// The whole contents of a file, for comparing what a program carries with its source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// The bytes of the file at `path`; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadFileBytes(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        std::fclose(file);
    }
    return bytes;
}

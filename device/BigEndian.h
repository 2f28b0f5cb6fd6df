// Multi-byte fields of CDBs and replies, most significant byte first.
#pragma once

#include <cstdint>

// The value of the `count` bytes at `field`.
template <typename T = std::uint32_t>
constexpr T ReadBigEndian(const std::uint8_t* field, int count) {
    T value = 0;
    for (int i = 0; i < count; ++i) {
        value = static_cast<T>((value << 8) | field[i]);
    }
    return value;
}

// Writes the low `count` bytes of `value` at `field`.
template <typename T>
constexpr void WriteBigEndian(std::uint8_t* field, T value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        field[i] = static_cast<std::uint8_t>(value);
        value = static_cast<T>(value >> 8);
    }
}

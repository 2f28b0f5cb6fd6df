// Writing the pieces of a trace line: JSON strings of 8-bit text, hexadecimal bytes, numbers.
// The Put forms write at `out`, which must have room (JsonStringSize, 2 per hex byte,
// kMaxUnsignedDigits), and return the end of what they wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxUnsignedDigits = 20;

// Writes `text` as a JSON string. Printable ASCII stays as it is; '"' and '\' are escaped;
// every other byte is written as \u00XX, one escape per byte, so an 8-bit path of any
// code page comes back byte for byte.
char* PutJsonString(char* out, std::string_view text);
// The most PutJsonString writes for `text`.
inline std::size_t JsonStringSize(std::string_view text) {
    return 2 + 6 * text.size();
}

// Writes the bytes as lower-case hexadecimal digits, two per byte, without separators.
char* PutHex(char* out, const std::uint8_t* bytes, std::size_t count);

char* PutUnsigned(char* out, std::uint64_t value);

template <std::size_t N>
char* PutLiteral(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

// The same, appended to a string.
void AppendJsonString(std::string& out, std::string_view text);
void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t count);
void AppendUnsigned(std::string& out, std::uint64_t value);

// Writing the pieces of a trace line: JSON strings of 8-bit text, hexadecimal bytes, numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Appends `text` as a JSON string. Printable ASCII stays as it is; '"' and '\' are escaped;
// every other byte is written as \u00XX, one escape per byte, so an 8-bit path of any
// code page comes back byte for byte.
void AppendJsonString(std::string& out, std::string_view text);

// Appends the bytes as lower-case hexadecimal digits, two per byte, without separators.
void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t count);

void AppendUnsigned(std::string& out, std::uint64_t value);

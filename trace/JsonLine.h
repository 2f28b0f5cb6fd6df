// A small, strict reader for the lines of a trace: one JSON object per line whose values are
// strings, unsigned integers, true, false, or arrays of strings and nulls. Anything else
// (nesting, fractions, signs, exponents, duplicate keys, text after the object) is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Type : std::uint8_t { String, Number, Bool, Array };
    Type type = Type::String;
    std::string text;                               // String
    std::uint64_t number = 0;                       // Number
    bool flag = false;                              // Bool
    std::vector<std::optional<std::string>> items;  // Array: strings, or null
};

using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// Parses `line` (without its line end). False, with what is wrong in `error`, when it is not
// such an object.
bool ParseJsonLine(std::string_view line, JsonObject& object, std::string& error);

// Reads hexadecimal digits, two per byte, into `bytes`. False when the text is not that.
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& bytes);

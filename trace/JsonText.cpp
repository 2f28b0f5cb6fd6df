#include "trace/JsonText.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\u00";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
    out += '"';
}

void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t start = out.size();
    out.resize(start + 2 * count);
    char* digit = out.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
        *digit++ = kHexDigits[bytes[i] >> 4];
        *digit++ = kHexDigits[bytes[i] & 0x0F];
    }
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n != 0) {
        out += digits[--n];
    }
}

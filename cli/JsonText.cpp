/*
 * Makes bytes of unknown origin fit for output, as an ASCII JSON string or as terminal text, with
 * one test of what is printable for both.
 */
#include "cli/JsonText.h"

#include <cstdio>

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr std::size_t kEscapeSize = 8;  // "\u00XX" and its terminator

bool IsPrintable(unsigned char c) {
    return c >= kFirstPrintable && c <= kLastPrintable;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (IsPrintable(byte)) {
            json += c;
        } else {
            char escape[kEscapeSize] = {};
            (void)std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            json += escape;
        }
    }
    return json + "\"";
}

std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (!IsPrintable(static_cast<unsigned char>(c))) {
            c = '?';
        }
    }
    return shown;
}

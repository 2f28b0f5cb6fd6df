/*
 * Keeps each message box as one "caption: text" entry, in the order shown, and debug output in a
 * list of its own, with null pointers taken as empty text.
 */
#include "cli/CliUiHost.h"

#include "ui/TextConversion.h"

int CliUiHost::ShowMessageA(const char* text, const char* caption, std::uint32_t /*style*/) {
    boxes_.push_back(std::string(caption != nullptr ? caption : "") + ": " +
                     (text != nullptr ? text : ""));
    return 1;
}

int CliUiHost::ShowMessageW(const char16_t* text, const char16_t* caption,
                            std::uint32_t /*style*/) {
    const auto narrow = [](const char16_t* wide) {
        return wide != nullptr ? NarrowAscii(wide) : std::string();
    };
    boxes_.push_back(narrow(caption) + ": " + narrow(text));
    return 1;
}

void CliUiHost::DebugOutput(const char* text) {
    std::string line = text != nullptr ? text : "";
    // Strips line ends at the end only: "ok\r\n" is kept as "ok".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    debugLines_.push_back(std::move(line));
}

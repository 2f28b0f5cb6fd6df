// JSON strings for the program's JSON output.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string, quotes included. Bytes are taken as Latin-1: a byte above 0x7E
// or below 0x20 is written as a \u escape, so the document is ASCII whatever a device or
// the platform put in a path or label.
std::string JsonString(std::string_view text);

// `text` with every byte that is not printable ASCII shown as '?', for a terminal.
std::string Printable(std::string_view text);

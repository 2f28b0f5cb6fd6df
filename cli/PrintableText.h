// Text from devices and the platform, made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

// `text` with every byte that is not printable ASCII shown as '?', so that nothing a device
// or the platform put in a path or label can drive the terminal.
std::string Printable(std::string_view text);

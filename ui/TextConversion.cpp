/*
 * Converts text unit by unit between 8-bit and 16-bit strings, and writes and reads fixed-size
 * buffers whose text ends at the first zero.
 */
#include "ui/TextConversion.h"

#include <algorithm>

namespace {
constexpr char16_t kLastAscii = 0x7F;
}

std::string NarrowAscii(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text) {
        narrow.push_back(c <= kLastAscii ? static_cast<char>(c) : '?');
    }
    return narrow;
}

std::u16string WidenBytes(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) {
        // Without the unsigned step, a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

void CopyTerminated(char16_t* destination, std::size_t capacity, std::u16string_view text) {
    // Keeps capacity - 1 below from wrapping around.
    if (capacity == 0) {
        return;
    }
    const std::size_t count = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), count, destination);
    destination[count] = u'\0';
}

std::u16string_view TerminatedView(const char16_t* buffer, std::size_t capacity) {
    // With no zero found, the view spans the whole buffer; it borrows the buffer's memory.
    const char16_t* end = std::find(buffer, buffer + capacity, u'\0');
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

std::string_view TerminatedView(const char* buffer, std::size_t capacity) {
    const char* end = std::find(buffer, buffer + capacity, '\0');
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

// Conversions between the wide captions of the layout and the 8-bit texts of the form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The 8-bit form of a caption made of ASCII characters; any other character becomes '?'.
std::string NarrowAscii(std::u16string_view text);

// The wide form of an 8-bit text, byte by byte (the texts of the form are ASCII).
std::u16string WidenBytes(std::string_view text);

// Copies `text` into the terminated buffer `destination` of `capacity` characters, cutting
// it short where it does not fit.
void CopyTerminated(char16_t* destination, std::size_t capacity, std::u16string_view text);

// The text of a terminated buffer of `capacity` characters, read up to its terminator and
// never beyond the buffer.
std::u16string_view TerminatedView(const char16_t* buffer, std::size_t capacity);
std::string_view TerminatedView(const char* buffer, std::size_t capacity);

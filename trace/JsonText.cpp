/*
 * Turns strings, bytes and numbers into the text of a trace line. Each Put function writes forward
 * from a raw pointer and returns the new end, so calls can be chained; no terminating null is
 * added. The Append functions grow a string by the worst case, let the matching Put function write
 * there and cut off the surplus. PutHex takes the widest blocks the build offers first and
 * finishes with single bytes.
 */
#include "trace/JsonText.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The hexadecimal digits of four bytes at once, as eight characters in memory order: each
// byte is spread over two lanes, its high and its low nibble, and every nibble of 10 or more
// gets the distance from '0' + 10 to 'a' on top of '0'. For little-endian hosts.
std::uint64_t HexOfFourBytes(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    std::uint64_t x = word;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFu;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFu;
    // The high nibble goes to the lower lane, which is first in little-endian memory, so 0x3A
    // comes out as "3a".
    x = ((x >> 4) & 0x000F000F000F000Fu) | ((x & 0x000F000F000F000Fu) << 8);
    // Adding 6 carries a nibble of 10 or more into bit 4: 10 + 6 = 16 gives 1, 9 + 6 = 15 gives 0.
    // No lane overflows into the next.
    const std::uint64_t atLeastTen = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    return x + 0x3030303030303030u + atLeastTen * ('a' - '0' - 10);
}

#if defined(__SSE2__)
// The same for sixteen bytes at once: 32 characters.
char* PutHexOfSixteenBytes(char* out, const std::uint8_t* bytes) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letterStep = _mm_set1_epi8('a' - '0' - 10);
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // The shift works on 16-bit lanes, so bits of the neighbouring byte slide in and the mask has
    // to remove them.
    const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), nibble);
    const __m128i low = _mm_and_si128(value, nibble);
    const auto digits = [&](__m128i nibbles) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterStep);
        return _mm_add_epi8(_mm_add_epi8(nibbles, zero), letters);
    };
    // Interleaving puts each high nibble before its low one; the lower eight bytes give the first
    // 16 characters.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(high, low)));
    return out + 32;
}
#endif

}  // namespace

char* PutJsonString(char* out, std::string_view text) {
    *out++ = '"';
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative and index before the digit
        // table.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            *out++ = c;
        } else {
            out = PutLiteral(out, "\\u00");
            *out++ = kHexDigits[byte >> 4];
            *out++ = kHexDigits[byte & 0x0F];
        }
    }
    *out++ = '"';
    return out;
}

char* PutHex(char* out, const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // With SSE2 on a little-endian host, 23 bytes go as one block of 16, one of 4 and 3 single
    // bytes.
    for (; i + 16 <= count; i += 16) {
        out = PutHexOfSixteenBytes(out, bytes + i);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= count; i += 4, out += 8) {
            const std::uint64_t digits = HexOfFourBytes(bytes + i);
            std::memcpy(out, &digits, sizeof digits);
        }
    }
    for (; i < count; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0F];
    }
    return out;
}

char* PutUnsigned(char* out, std::uint64_t value) {
    char digits[kMaxUnsignedDigits];
    std::size_t n = 0;
    // The digits come out last first, so 405 is stored as 5, 0, 4 and copied backwards. Testing
    // after the first digit makes 0 print as "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n != 0) {
        *out++ = digits[--n];
    }
    return out;
}

namespace {

// Appends through a Put form: room for `most` characters, cut to what was written.
template <typename Put>
void Append(std::string& out, std::size_t most, Put put) {
    const std::size_t start = out.size();
    // Growing may move the storage, so the write position is taken afterwards, and the input must
    // not point into `out`.
    out.resize(start + most);
    char* end = put(out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    Append(out, JsonStringSize(text), [&](char* at) { return PutJsonString(at, text); });
}

void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    Append(out, 2 * count, [&](char* at) { return PutHex(at, bytes, count); });
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
    Append(out, kMaxUnsignedDigits, [&](char* at) { return PutUnsigned(at, value); });
}

// A strict check that a text is one JSON document (RFC 8259): objects, arrays, strings with
// valid escapes and valid UTF-8 and no raw control characters, numbers, true, false, null,
// and nothing but white space after it. For the fuzz targets' checks of machine output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Recursive descent over a borrowed text with one shared position, at_, that moves forward and
// never back. Value picks a branch from the next byte and recurses through Sequence for arrays and
// objects; once a value fails, the failure goes straight up to Document with no other branch
// tried. Nothing resets at_, so one object serves one Document call, and the text must outlive it.
class JsonCheck {
public:
    explicit JsonCheck(std::string_view text) : text_(text) {}

    bool Document() {
        SkipSpace();
        if (!Value(0)) {
            return false;
        }
        SkipSpace();
        // A valid value with more text behind it fails here, as in 01: Number stops after the 0
        // and the 1 is left over.
        return at_ == text_.size();
    }

private:
    // Bounds the recursion, and so the stack: a number inside 64 brackets sits at depth 64 and
    // passes, inside 65 it is refused.
    static constexpr int kMaxDepth = 64;

    bool AtEnd() const { return at_ >= text_.size(); }
    // Gives 0 at the end as well as for a null byte; no rule accepts 0, so both stop the scan. The
    // unsigned type keeps bytes from 0x80 up from comparing as negative.
    unsigned char Peek() const { return AtEnd() ? 0 : static_cast<unsigned char>(text_[at_]); }
    bool Take(char c) {
        if (Peek() != static_cast<unsigned char>(c)) {
            return false;
        }
        ++at_;
        return true;
    }
    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }
    void SkipSpace() {
        while (Peek() == ' ' || Peek() == '\n' || Peek() == '\r' || Peek() == '\t') {
            ++at_;
        }
    }
    bool Digits() {
        const std::size_t begin = at_;
        while (Peek() >= '0' && Peek() <= '9') {
            ++at_;
        }
        return at_ != begin;
    }
    bool Number() {
        Take('-');
        if (!Take('0') && !Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) {
            return false;
        }
        if (Take('e') || Take('E')) {
            if (!Take('+')) {
                Take('-');
            }
            return Digits();
        }
        return true;
    }
    bool Utf8Sequence() {
        const unsigned char lead = Peek();
        int more = 0;
        std::uint32_t value = 0;
        // C0 and C1 are left out because they could only encode values below 0x80, which take one
        // byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            value = lead & 0x07u;
        } else {
            return false;
        }
        ++at_;
        for (int i = 0; i < more; ++i) {
            if ((Peek() & 0xC0) != 0x80) {
                return false;
            }
            value = value << 6 | (Peek() & 0x3Fu);
            ++at_;
        }
        // Indexed by the number of continuation bytes, to refuse overlong forms: E0 80 80 decodes
        // to 0, under the 0x800 that three bytes must reach. The other tests refuse surrogates,
        // such as ED A0 80 for 0xD800, and values past the end of Unicode.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        return value >= least[more] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    }
    bool String() {
        if (!Take('"')) {
            return false;
        }
        while (!AtEnd()) {
            const unsigned char c = Peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++at_;
                const unsigned char e = Peek();
                // Steps on even when the backslash ended the text, which puts at_ one past the
                // size; e is 0 then, and the string fails.
                ++at_;
                if (e == 'u') {
                    // The four hex digits are all that is checked, so an unpaired surrogate escape
                    // passes.
                    for (int i = 0; i < 4; ++i, ++at_) {
                        const unsigned char h = Peek();
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                              (h >= 'A' && h <= 'F'))) {
                            return false;
                        }
                    }
                } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) ==
                               std::string_view::npos ||
                           e == 0) {
                    return false;
                }
            } else if (c < 0x80) {
                ++at_;
            } else if (!Utf8Sequence()) {
                return false;
            }
        }
        return false;
    }
    template <typename Member>
    bool Sequence(char close, int depth, Member member) {
        SkipSpace();
        if (Take(close)) {
            return true;
        }
        // A comma commits to another member, so [1,] fails: Value is called on the closing bracket
        // and Number finds no digit.
        do {
            SkipSpace();
            if (!member(depth)) {
                return false;
            }
            SkipSpace();
        } while (Take(','));
        return Take(close);
    }
    bool Value(int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        switch (Peek()) {
            case '{':
                ++at_;
                return Sequence('}', depth, [this](int d) {
                    if (!String()) {
                        return false;
                    }
                    SkipSpace();
                    if (!Take(':')) {
                        return false;
                    }
                    SkipSpace();
                    return Value(d + 1);
                });
            case '[':
                ++at_;
                return Sequence(']', depth, [this](int d) { return Value(d + 1); });
            case '"':
                return String();
            case 't':
                return Word("true");
            case 'f':
                return Word("false");
            case 'n':
                return Word("null");
            default:
                // An empty text also lands here and fails for want of a digit.
                return Number();
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

inline bool IsJsonDocument(std::string_view text) {
    return JsonCheck(text).Document();
}

/*
 * Reads one line holding a single JSON object into a list of keys and values, and turns hex text
 * into bytes. The parser works by recursive descent: Object loops over the fields, Value picks a
 * reader by the first character, and each reader moves the shared position past what it took. The
 * first failure stores a message with its column, and the false result passes straight up to the
 * caller. Only a subset of JSON is accepted: values are strings, unsigned whole numbers, booleans,
 * and arrays of strings and nulls.
 */
#include "trace/JsonLine.h"

#include <algorithm>

namespace {

// More digits than any 64-bit number has: refused rather than read with an overflow.
constexpr std::size_t kMaxNumberDigits = 19;

// Gives -1 for anything but a hex digit; both callers test for a negative result before using the
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Good for one parse, as the position never goes back to the start. It keeps a view of the text
// and a reference to the caller's error string, so both must outlive it.
class Parser {
public:
    Parser(std::string_view text, std::string& error) : text_(text), error_(error) {}

    bool Object(JsonObject& object) {
        Space();
        if (!Expect('{')) {
            return false;
        }
        Space();
        if (Peek() == '}') {
            ++pos_;
        } else {
            while (true) {
                std::string key;
                JsonValue value;
                Space();
                if (!String(key)) {
                    return false;
                }
                Space();
                if (!Expect(':') || !Value(value)) {
                    return false;
                }
                if (std::any_of(object.begin(), object.end(),
                                [&](const auto& field) { return field.first == key; })) {
                    return Fail("the key \"" + key + "\" comes twice");
                }
                object.emplace_back(std::move(key), std::move(value));
                Space();
                if (Peek() == ',') {
                    // The next round demands a string, so a comma right before the closing brace
                    // is refused.
                    ++pos_;
                    continue;
                }
                if (!Expect('}')) {
                    return false;
                }
                break;
            }
        }
        Space();
        // Only spaces and tabs may follow the object; a line break left on the line counts as
        // extra text and fails.
        return pos_ == text_.size() || Fail("text after the end of the object");
    }

private:
    // The '\0' at the end spares callers a bounds check, but a real NUL byte looks the same, so
    // code that must tell them apart asks AtEnd.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool AtEnd() const { return pos_ >= text_.size(); }

    // Returns false in every case so that callers can report and leave in one statement. Columns
    // count bytes from 1.
    bool Fail(std::string what) {
        error_ = std::move(what) + " (column " + std::to_string(pos_ + 1) + ")";
        return false;
    }

    void Space() {
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    bool Expect(char c) {
        if (AtEnd()) {
            return Fail(std::string("the line ends where '") + c + "' was expected");
        }
        if (text_[pos_] != c) {
            return Fail(std::string("'") + c + "' expected");
        }
        ++pos_;
        return true;
    }

    // Does not look at what follows the word: "truex" passes here and fails in Object, which then
    // expects a comma or a closing brace.
    bool Word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return Fail("not a value");
        }
        pos_ += word.size();
        return true;
    }

    // Chooses by the first character alone and sets the type before the content is read. A minus
    // sign, a nested object or a null outside an array matches no branch and is refused.
    bool Value(JsonValue& value) {
        Space();
        const char c = Peek();
        if (c == '"') {
            value.type = JsonValue::Type::String;
            return String(value.text);
        }
        if (c >= '0' && c <= '9') {
            value.type = JsonValue::Type::Number;
            return Number(value.number);
        }
        if (c == 't' || c == 'f') {
            value.type = JsonValue::Type::Bool;
            value.flag = c == 't';
            return Word(value.flag ? "true" : "false");
        }
        if (c == '[') {
            value.type = JsonValue::Type::Array;
            return Array(value.items);
        }
        return AtEnd() ? Fail("the line ends where a value was expected") : Fail("not a value");
    }

    bool Number(std::uint64_t& number) {
        const std::size_t start = pos_;
        while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        const std::size_t digits = pos_ - start;
        // Nineteen nines are still below the 64-bit maximum of about 1.8e19, so the sum below
        // cannot overflow. "0" is accepted, while "007" is refused for its leading zeros.
        if (digits > kMaxNumberDigits || (digits > 1 && text_[start] == '0')) {
            return Fail("not a number this format writes");
        }
        // Without this test "1.5" would be read as 1 and the error would complain about a missing
        // brace instead.
        if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') {
            return Fail("not a whole number");
        }
        number = 0;
        for (std::size_t i = start; i < pos_; ++i) {
            number = number * 10 + static_cast<std::uint64_t>(text_[i] - '0');
        }
        return true;
    }

    // Entered with the position on the bracket Value has seen. A null becomes an empty optional,
    // which keeps it distinct from an empty string; "[]" leaves the list empty.
    bool Array(std::vector<std::optional<std::string>>& items) {
        ++pos_;  // '['
        Space();
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            Space();
            if (Peek() == 'n') {
                if (!Word("null")) {
                    return false;
                }
                items.emplace_back(std::nullopt);
            } else {
                std::string item;
                if (!String(item)) {
                    return false;
                }
                items.emplace_back(std::move(item));
            }
            Space();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            return Expect(']');
        }
    }

    // Appends to its argument, so callers hand in an empty string. After a failure it holds the
    // part decoded so far.
    bool String(std::string& out) {
        if (!Expect('"')) {
            return false;
        }
        while (true) {
            if (AtEnd()) {
                return Fail("the line ends inside a string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // taken for control characters. With it, UTF-8 text passes through byte by byte.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("a control character inside a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (!Escape(out)) {
                return false;
            }
        }
    }

    // Called with the backslash already consumed; adds exactly one byte on success.
    bool Escape(std::string& out) {
        if (AtEnd()) {
            return Fail("the line ends inside a string");
        }
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'u':
                break;
            default:
                return Fail("an unknown escape in a string");
        }
        // \u00XX stands for one byte; this format writes no other.
        if (text_.size() - pos_ < 4) {
            // Checked once here because the loop below reads four characters without testing for
            // the end.
            return Fail("the line ends inside a string");
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(text_[pos_++]);
            if (digit < 0) {
                return Fail("a bad \\u escape in a string");
            }
            value = value * 16 + digit;
        }
        if (value > 0xFF) {
            return Fail("a \\u escape above \\u00ff, which this format does not write");
        }
        out += static_cast<char>(value);
        return true;
    }

    std::string_view text_;
    std::string& error_;
    std::size_t pos_ = 0;
};

}  // namespace

// Clears the result first, as the parser only appends and would take old fields for duplicates.
// After a failure the object may hold the fields read before the error; on success the error
// string is left untouched.
bool ParseJsonLine(std::string_view line, JsonObject& object, std::string& error) {
    object.clear();
    return Parser(line, error).Object(object);
}

// Takes two digits per byte in either case: "0aFF" gives 10 and 255, and empty text gives no bytes
// and true. An odd length fails before the output is touched, but a bad digit leaves it resized
// and partly filled, so use it only after true.
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

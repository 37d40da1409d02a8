/*
 * Parses JSON text into a JSONValue by recursive descent, moving a single offset over the bytes.
 * value() guards the nesting depth and valueAtByte() picks the reader for the byte it stands on;
 * array() and object() call value() again for what they hold. Containers past the depth limit go
 * to skipDeepValue(), which checks them with the same readers but keeps its own stack. Syntax
 * errors throw and end the parse, so no reader has to restore the offset or the depth.
 */
#include "SyncCore/Model/OutsideJSON.hpp"

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/CanonicalJSONNumbers.hpp"
#include "SyncCore/Model/CanonicalJSONUTF8.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quillmere::OutsideJSON {

namespace {

// Being [[noreturn]] lets readers such as valueAtByte() end in a refusal without returning a
// value.
[[noreturn]] void refuseOutside(const std::string& what, std::size_t offset) {
    throw SnapshotError::malformedJSON(what + " at offset " + std::to_string(offset));
}

// Where the input ends too soon, the message is the canonical reader's, without an offset.
[[noreturn]] void refuseAtEnd(const char* what) {
    throw SnapshotError::malformedJSON(what);
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

constexpr bool isOutsideDigit(unsigned char c) noexcept {
    return c >= '0' && c <= '9';
}

class OutsideParser {
public:
    explicit OutsideParser(std::string_view bytes) : text_(bytes) {}

    JSONValue document() {
        // The offset starts past the mark instead of the view being cut, so offsets in messages
        // still count from the first byte of the input.
        if (text_.starts_with(byteOrderMark)) offset_ = byteOrderMark.size();
        JSONValue top = value();
        skipSpace();
        if (!atEnd()) refuseOutside("Unexpected trailing data", offset_);
        return top;
    }

private:
    // A view, not a copy: the caller's bytes must stay alive while the parser runs.
    std::string_view text_;
    std::size_t offset_ = 0;
    // How many value() calls are building at the moment: 0 while the top value is being examined,
    // 1 for its direct members.
    int depth_ = 0;

    bool atEnd() const noexcept { return offset_ >= text_.size(); }
    // Plain char may be signed. Without the cast, bytes from 0x80 up could turn negative, pass the
    // ASCII test in string() and index the escape table out of bounds.
    unsigned char byteAt(std::size_t i) const noexcept { return static_cast<unsigned char>(text_[i]); }

    void skipSpace() noexcept {
        while (!atEnd()) {
            const unsigned char c = byteAt(offset_);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++offset_;
        }
    }

    JSONValue value() {
        skipSpace();
        if (atEnd()) refuseAtEnd("Unexpected end of input");
        // At the deepest level only scalars and empty containers are built,
        // so that what is read stays within what our own reader takes.
        if (depth_ + 1 >= CanonicalJSON::maximumDepth && opensNonEmptyContainer()) {
            // With a maximum of 3, the innermost array of [[[1]]] is met at depth_ 2, where 2 + 1
            // reaches the limit, so the text reads as [[null]].
            skipDeepValue();
            return JSONValue(nullptr);
        }
        ++depth_;
        JSONValue read = valueAtByte();
        --depth_;
        return read;
    }

    // Looks ahead without moving offset_, which must stand on a byte.
    bool opensNonEmptyContainer() const noexcept {
        const unsigned char c = byteAt(offset_);
        if (c != '[' && c != '{') return false;
        std::size_t next = offset_ + 1;
        while (next < text_.size() && (byteAt(next) == ' ' || byteAt(next) == '\t' || byteAt(next) == '\n' ||
                                       byteAt(next) == '\r')) {
            ++next;
        }
        // An opening bracket with nothing after it counts as non-empty; skipDeepValue() then
        // reports the early end.
        return next >= text_.size() || byteAt(next) != (c == '[' ? ']' : '}');
    }

    // Needs offset_ on a byte. string(), array() and object() start after their opening byte, so
    // it is consumed here; literal() and number() start on their first byte.
    JSONValue valueAtByte() {
        const unsigned char c = byteAt(offset_);
        switch (c) {
        case '"': ++offset_; return JSONValue(string());
        case '[': ++offset_; return array();
        case '{': ++offset_; return object();
        case 't': literal("true"); return JSONValue(true);
        case 'f': literal("false"); return JSONValue(false);
        case 'n': literal("null"); return JSONValue(nullptr);
        default:
            if (c == '-' || isOutsideDigit(c)) return number();
            // Two places are enough for a byte, whose highest value is ff. No zero is put in
            // front: byte 11 is reported as 0xb.
            char hex[2];
            const auto written = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(c), 16).ptr;
            refuseOutside("Unexpected byte 0x" + std::string(hex, written), offset_);
        }
    }

    void literal(std::string_view word) {
        // substr() stops at the end of the input, so a cut-off "tru" simply compares unequal. What
        // follows the word is not looked at: in "truex" the x is refused by whoever reads on.
        if (text_.substr(offset_, word.size()) != word) {
            refuseOutside("Expected literal '" + std::string(word) + "'", offset_);
        }
        offset_ += word.size();
    }

    void skipDigits() noexcept {
        while (!atEnd() && isOutsideDigit(byteAt(offset_))) ++offset_;
    }

    // Walks the JSON grammar first and converts afterwards, because from_chars alone has looser
    // rules, taking "1." for a double, for instance.
    JSONValue number() {
        const std::size_t start = offset_;
        if (byteAt(offset_) == '-') ++offset_;
        if (atEnd() || !isOutsideDigit(byteAt(offset_))) refuseOutside("Invalid number", start);
        if (byteAt(offset_) == '0') {
            // A leading zero stands alone: "01" reads as 0, and the caller then refuses the 1 as
            // something out of place.
            ++offset_;
        } else {
            skipDigits();
        }
        bool integral = true;
        if (!atEnd() && byteAt(offset_) == '.') {
            integral = false;
            ++offset_;
            if (atEnd() || !isOutsideDigit(byteAt(offset_))) refuseOutside("Invalid fraction", offset_);
            skipDigits();
        }
        if (!atEnd() && (byteAt(offset_) == 'e' || byteAt(offset_) == 'E')) {
            integral = false;
            ++offset_;
            if (!atEnd() && (byteAt(offset_) == '+' || byteAt(offset_) == '-')) ++offset_;
            if (atEnd() || !isOutsideDigit(byteAt(offset_))) refuseOutside("Invalid exponent", offset_);
            skipDigits();
        }
        const std::string_view digits = text_.substr(start, offset_ - start);
        const char* const first = digits.data();
        const char* const last = first + digits.size();
        if (integral) {
            std::int64_t whole = 0;
            const auto [end, error] = std::from_chars(first, last, whole);
            // A whole number too large for 64 bits falls through to the double:
            // 9223372036854775807 stays an integer, 9223372036854775808 doesn't. A fraction or
            // exponent makes a double even when the value is whole, as in 1.0 or 1e2.
            if (error == std::errc() && end == last) return JSONValue(whole);
        }
        double number = 0.0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc() && end == last) return JSONValue(number);
        // Out of range: the value rounds to zero or to infinity, keeping its sign.
        const bool negative = digits.front() == '-';
        // from_chars reports the same error for too large and too small and leaves `number`
        // untouched, so the text itself has to decide: 1e-400 gives 0.0, -1e400 gives negative
        // infinity.
        if (CanonicalJSON::isBelowDoubleRange(digits)) return JSONValue(negative ? -0.0 : 0.0);
        const double infinity = std::numeric_limits<double>::infinity();
        return JSONValue(negative ? -infinity : infinity);
    }

    // After the opening quotation mark.
    std::string string() {
        std::string out;
        for (;;) {
            if (atEnd()) refuseAtEnd("Unterminated string");
            const unsigned char c = byteAt(offset_);
            if (c == '"') {
                ++offset_;
                return out;
            }
            if (c == '\\') {
                escape(out);
            } else if (c < 0x80) {
                // Plain ASCII is copied a run at a time. The byte at offset_ has already passed
                // the same tests, so a run is at least one byte long and the loop moves on.
                std::size_t run = offset_;
                while (run < text_.size() && byteAt(run) < 0x80 && byteAt(run) != '"' && byteAt(run) != '\\') ++run;
                out.append(text_.substr(offset_, run - offset_));
                offset_ = run;
            } else {
                const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data()) + offset_;
                const CanonicalJSON::UTF8::UTF8Step step =
                    CanonicalJSON::UTF8::multiByteStep(bytes, text_.size() - offset_);
                if (step.fault == CanonicalJSON::UTF8::UTF8Fault::none) {
                    out.append(text_.substr(offset_, step.length));
                    offset_ += step.length;
                } else {
                    out.append(replacementCharacter);
                    // Moves one byte, not the length of the broken sequence, so that a quotation
                    // mark right behind it still ends the string. E2 82 followed by a quotation
                    // mark gives two replacement characters.
                    ++offset_;
                }
            }
        }
    }

    // The four digits of a "\u" escape at `at`, or, when one is missing or no
    // hexadecimal digit, nothing and the offset where it fails.
    std::optional<std::uint32_t> hex4At(std::size_t at, std::size_t* failure = nullptr) const noexcept {
        // Set beforehand for the case of too few bytes; a bad digit overwrites it with its own
        // offset.
        if (failure != nullptr) *failure = at;
        // The first comparison keeps the unsigned subtraction from wrapping round.
        if (at > text_.size() || text_.size() - at < 4) return std::nullopt;
        std::uint32_t unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const int digit = CanonicalJSON::UTF8::hexDigitValue(byteAt(i));
            if (digit < 0) {
                if (failure != nullptr) *failure = i;
                return std::nullopt;
            }
            unit = (unit << 4) | static_cast<std::uint32_t>(digit);
        }
        return unit;
    }

    // At the reverse solidus.
    void escape(std::string& out) {
        ++offset_;
        if (atEnd()) refuseAtEnd("Unterminated escape");
        const unsigned char letter = byteAt(offset_);
        const char simple = CanonicalJSON::UTF8::escapeLetters.bytes[letter];
        // A zero entry means the letter has no one-character meaning; `u` has to be such a letter
        // to get to the code below.
        if (simple != 0) {
            out += simple;
            ++offset_;
            return;
        }
        if (letter != 'u') refuseOutside("Invalid escape character", offset_);
        ++offset_;
        // Checked before hex4At() so that a shortage of bytes gets its own message. The letter was
        // present, so offset_ is at most the size and the subtraction can't wrap.
        if (text_.size() - offset_ < 4) refuseOutside("Truncated \\u escape", offset_);
        std::size_t failure = 0;
        const std::optional<std::uint32_t> unit = hex4At(offset_, &failure);
        if (!unit) refuseOutside("Invalid hex digit", failure);
        offset_ += 4;
        std::uint32_t scalar = *unit;
        if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            // Half of a pair stands alone unless a low half follows at once;
            // what follows instead is read on its own.
            const bool pairs = scalar <= 0xDBFF && text_.substr(offset_, 2) == "\\u";
            const std::optional<std::uint32_t> low = pairs ? hex4At(offset_ + 2) : std::nullopt;
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                out.append(replacementCharacter);
                return;
            }
            // Six bytes are the whole second escape: the reverse solidus, the u and four digits.
            offset_ += 6;
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
        }
        char encoded[4];
        out.append(encoded, CanonicalJSON::UTF8::writeUTF8(encoded, scalar));
    }

    // After "[".
    JSONValue array() {
        skipSpace();
        JSONValue::Array elements;
        if (!atEnd() && byteAt(offset_) == ']') {
            ++offset_;
            return JSONValue(std::move(elements));
        }
        for (;;) {
            // After a comma a value must follow, so "[1,]" is refused here with the closing
            // bracket as the unexpected byte.
            elements.push_back(value());
            if (closes(']')) return JSONValue(std::move(elements));
        }
    }

    // After "{".
    JSONValue object() {
        skipSpace();
        std::vector<JSONObject::Member> members;
        if (!atEnd() && byteAt(offset_) == '}') {
            ++offset_;
            return JSONValue(JSONObject());
        }
        for (;;) {
            // The key is read in a statement of its own, since C++ leaves the order of arguments
            // open and value() could otherwise run before key(). A comma before the closing brace
            // is refused here, as key() demands a quotation mark.
            std::string name = key();
            members.emplace_back(std::move(name), value());
            if (closes('}')) return JSONValue(JSONObject::fromMembers(std::move(members)));
        }
    }

    // A member's key and its colon.
    std::string key() {
        skipSpace();
        if (atEnd() || byteAt(offset_) != '"') refuseOutside("Expected string key", offset_);
        ++offset_;
        std::string name = string();
        skipSpace();
        if (atEnd() || byteAt(offset_) != ':') refuseOutside("Expected ':'", offset_);
        ++offset_;
        return name;
    }

    // After an element or member: true when the container ends, false when a
    // comma asks for another.
    bool closes(char closer) {
        skipSpace();
        if (atEnd()) refuseAtEnd(closer == ']' ? "Unterminated array" : "Unterminated object");
        // The byte is consumed before it is judged, hence the `offset_ - 1` in the message below.
        const unsigned char c = byteAt(offset_++);
        if (c == static_cast<unsigned char>(closer)) return true;
        if (c != ',') refuseOutside(closer == ']' ? "Expected ',' or ']'" : "Expected ',' or '}'", offset_ - 1);
        return false;
    }

    // Checks a value too deep to build and moves past it, without recursion:
    // the containers still open are one byte each.
    void skipDeepValue() {
        // Holds the closer each open container waits for, the innermost last. For [{"a":1}] it
        // grows to "]" and "}", and both are popped after the 1.
        std::vector<char> open;
        for (;;) {
            skipSpace();
            if (atEnd()) refuseAtEnd("Unexpected end of input");
            const unsigned char c = byteAt(offset_);
            if (c == '[' || c == '{') {
                const char closer = c == '[' ? ']' : '}';
                ++offset_;
                skipSpace();
                if (atEnd() || byteAt(offset_) != static_cast<unsigned char>(closer)) {
                    open.push_back(closer);
                    // An object's key is consumed at once, so that the next turn of the outer loop
                    // starts at a value, as it does in an array.
                    if (closer == '}') key();
                    continue;
                }
                // An empty container is complete here, so it goes on to the closing loop just as a
                // scalar does.
                ++offset_;
            } else {
                // Can't recurse, since brackets and braces were handled above. The value is built
                // and dropped; the call is made for its checks and for moving offset_.
                valueAtByte();  // a scalar
            }
            for (;;) {
                // The value that value() asked to skip is complete, and offset_ stands right
                // behind it.
                if (open.empty()) return;
                // One value may end several containers, so closers are taken until a comma asks
                // for more or none is open.
                if (!closes(open.back())) {
                    if (open.back() == '}') key();
                    break;
                }
                open.pop_back();
            }
        }
    }
};

}  // namespace

JSONValue decode(std::string_view bytes) {
    // A fresh parser for each call, so no offset or depth carries over. Strings are copied out of
    // `bytes` as they are read.
    return OutsideParser(bytes).document();
}

}  // namespace quillmere::OutsideJSON

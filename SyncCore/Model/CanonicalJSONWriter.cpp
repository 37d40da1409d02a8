#include "SyncCore/Model/CanonicalJSON.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/CanonicalJSONUTF8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::CanonicalJSON {

namespace {

using namespace UTF8;

constexpr double twoTo53 = 9007199254740992.0;

// The text being written: one std::string (256 characters reserved at the
// start) filled through a cursor, so that small pieces cost one bounds check
// each, and handed over whole at the end without a copy. Its size runs ahead
// of the text while writing; the bytes past the text are never read.
class TextBuffer {
public:
    TextBuffer() { text_.resize(256); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Room for at least `n` more characters; gives where they go.
    char* reserve(std::size_t n) {
        if (text_.size() - length_ < n) [[unlikely]] grow(n);
        return text_.data() + length_;
    }
    void advance(std::size_t n) noexcept { length_ += n; }

    void put(char c) {
        if (length_ == text_.size()) [[unlikely]] grow(1);
        text_[length_++] = c;
    }
    void append(const char* bytes, std::size_t n) {
        std::memcpy(reserve(n), bytes, n);
        length_ += n;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }

    std::size_t length() const noexcept { return length_; }
    void truncate(std::size_t length) noexcept { length_ = length; }

    // For writers that fill the buffer through their own cursor: keeps what
    // was written up to `cursor` and gives a cursor with room for `n` more.
    char* makeRoom(char* cursor, std::size_t n) {
        length_ = static_cast<std::size_t>(cursor - text_.data());
        return reserve(n);
    }
    char* limit() noexcept { return text_.data() + text_.size(); }
    void commit(char* cursor) noexcept { length_ = static_cast<std::size_t>(cursor - text_.data()); }

    std::string take() && {
        text_.resize(length_);  // shrinking keeps the block
        return std::move(text_);
    }

private:
    [[gnu::noinline]] void grow(std::size_t n) { text_.resize(std::max(text_.size() * 2, length_ + n)); }

    std::string text_;
    std::size_t length_ = 0;
};

// What each byte becomes inside a written string: 0 stays as it is, 'u' is
// written as \u00XX, 'M' starts a multi-byte sequence, any other letter
// follows a reverse solidus.
constexpr std::array<char, 256> stringEscapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    for (const ShortEscape& escape : shortEscapes) table[static_cast<unsigned char>(escape.byte)] = escape.letter;
    for (int c = 0x80; c < 0x100; ++c) table[c] = 'M';
    return table;
}();

// Writes `text` quoted; gives false, with `out` partly written, when the text
// is not well-formed UTF-8. Plain ASCII is checked and copied eight bytes at a
// time.
bool writeWellFormedString(std::string_view text, TextBuffer& out) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::size_t room = 8 * 6;  // one word, each byte written as \u00XX at worst
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    char* cursor = out.reserve(room + 1);
    char* limit = out.limit();
    *cursor++ = '"';
    std::size_t i = 0;
    while (i < size) {
        if (static_cast<std::size_t>(limit - cursor) < room) {
            cursor = out.makeRoom(cursor, room);
            limit = out.limit();
        }
        if constexpr (std::endian::native == std::endian::little) {
            if (size - i >= 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                const std::uint64_t quote = word ^ (ones * '"');
                const std::uint64_t backslash = word ^ (ones * '\\');
                // Flags bytes below 0x20, quotation marks, reverse solidi and
                // non-ASCII bytes; a borrow can only flag bytes above a true
                // stop, so the lowest flag is exact.
                const std::uint64_t stops = (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                             ((backslash - ones) & ~backslash) | word) &
                                            highs;
                std::memcpy(cursor, &word, 8);
                const std::size_t plain = stops == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                cursor += plain;
                i += plain;
                if (plain == 8) continue;
            }
        }
        const unsigned char c = bytes[i];
        const char escape = stringEscapes[c];
        if (escape == 0) {
            *cursor++ = static_cast<char>(c);
            ++i;
        } else if (escape == 'M') {
            // A run of multi-byte sequences (words in most scripts) is checked
            // and copied in one go; it never grows when written, so room for
            // the rest of the text, and the four bytes each copy may touch
            // beyond its sequence, is made once.
            if (static_cast<std::size_t>(limit - cursor) < size - i + 4) {
                cursor = out.makeRoom(cursor, size - i + 4);
                limit = out.limit();
            }
            do {
                const UTF8Step step = multiByteStep(bytes + i, size - i);
                if (step.fault != UTF8Fault::none) {
                    out.commit(cursor);
                    return false;
                }
                if (size - i >= 4) {
                    std::memcpy(cursor, bytes + i, 4);
                } else {
                    for (std::size_t k = 0; k < step.length; ++k) cursor[k] = static_cast<char>(bytes[i + k]);
                }
                cursor += step.length;
                i += step.length;
            } while (i < size && bytes[i] >= 0x80);
        } else if (escape == 'u') {
            const char sequence[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
            std::memcpy(cursor, sequence, sizeof sequence);
            cursor += sizeof sequence;
            ++i;
        } else {
            cursor[0] = '\\';
            cursor[1] = escape;
            cursor += 2;
            ++i;
        }
    }
    if (cursor == limit) cursor = out.makeRoom(cursor, 1);
    *cursor++ = '"';
    out.commit(cursor);
    return true;
}

// A string is a sequence of Unicode scalars, so the text always is well-formed
// UTF-8. Bytes that are not (which only code can put into a string) are written
// as U+FFFD, as a string made from them would hold, so the text reads back.
void writeString(std::string_view text, TextBuffer& out) {
    const std::size_t mark = out.length();
    if (writeWellFormedString(text, out)) return;
    out.truncate(mark);
    writeWellFormedString(UnicodeText::repairUTF8(text), out);
}

// The members in canonical key order. An object keeps its keys in that order
// already; only keys that are not well-formed UTF-8 change when written, and
// then the written keys are sorted again (a JSONObject never holds two keys
// that repair to the same text, but the last one would win as in the reader).
using OrderedMembers = std::vector<std::pair<std::string, const JSONValue*>>;

bool hasIllFormedKey(const JSONObject& object) {
    return std::any_of(object.begin(), object.end(),
                       [](const JSONObject::Member& m) { return !isWellFormedUTF8(m.first); });
}

OrderedMembers sortedKeys(const JSONObject& object) {
    OrderedMembers members;
    members.reserve(object.size());
    for (const auto& [key, value] : object) members.emplace_back(UnicodeText::repairUTF8(key), &value);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
        return a.first < b.first;
    });
    OrderedMembers unique;
    unique.reserve(members.size());
    for (auto& member : members) {
        if (!unique.empty() && unique.back().first == member.first) {
            unique.back().second = member.second;
        } else {
            unique.push_back(std::move(member));
        }
    }
    return unique;
}

void appendInteger(std::int64_t value, TextBuffer& out) {
    char* cursor = out.reserve(20);
    out.advance(static_cast<std::size_t>(std::to_chars(cursor, cursor + 20, value).ptr - cursor));
}

void encodeDouble(double value, TextBuffer& out) {
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    const double magnitude = std::fabs(value);
    if (magnitude <= twoTo53 && std::trunc(value) == value) {
        if (value < 0) out.put('-');  // negative zero is not below zero
        char* cursor = out.reserve(20);
        out.advance(static_cast<std::size_t>(
            std::to_chars(cursor, cursor + 20, static_cast<std::uint64_t>(magnitude)).ptr - cursor));
        out.append(".0", 2);
        return;
    }
    // The shortest digits that read back as this double, nearest to it when
    // several qualify, in the form [-]d[.ddd]e(+|-)XX.
    char scientific[32];
    const auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t marker = text.find('e');
    int exponent = 0;  // the power of ten of the first digit
    std::from_chars(text.data() + marker + (text[marker + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // Integral doubles above 2^53 are written in exponential notation, the
    // same notation as above 2^54: such a value is not exactly a count of
    // units any more, and one rule from 2^53 up keeps every writer alike.
    if (exponent < -4 || magnitude > twoTo53) {
        out.append(text);
        return;
    }
    std::string_view mantissa = text.substr(0, marker);
    if (mantissa[0] == '-') {
        out.put('-');
        mantissa.remove_prefix(1);
    }
    char digits[20];
    std::size_t count = 0;
    for (const char c : mantissa) {
        if (c != '.') digits[count++] = c;
    }
    const int pointAfter = exponent + 1;  // digits before the decimal point
    if (pointAfter <= 0) {
        out.append("0.", 2);
        for (int i = pointAfter; i < 0; ++i) out.put('0');
        out.append(digits, count);
    } else if (static_cast<std::size_t>(pointAfter) < count) {
        out.append(digits, static_cast<std::size_t>(pointAfter));
        out.put('.');
        out.append(digits + pointAfter, count - static_cast<std::size_t>(pointAfter));
    } else {
        out.append(digits, count);
        for (std::size_t i = count; i < static_cast<std::size_t>(pointAfter); ++i) out.put('0');
        out.append(".0", 2);
    }
}

void writeScalar(const JSONValue& value, TextBuffer& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Null: out.append("null", 4); break;
    case JSONValue::Kind::Bool: *value.boolValue() ? out.append("true", 4) : out.append("false", 5); break;
    case JSONValue::Kind::Int: appendInteger(*value.intValue(), out); break;
    case JSONValue::Kind::Double: encodeDouble(*value.doubleValue(), out); break;
    case JSONValue::Kind::String: writeString(*value.stringValue(), out); break;
    case JSONValue::Kind::Array:
    case JSONValue::Kind::Object: break;
    }
}

void write(const JSONValue& value, TextBuffer& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Array: {
        out.put('[');
        bool first = true;
        for (const auto& element : *value.arrayValue()) {
            if (!first) out.put(',');
            first = false;
            write(element, out);
        }
        out.put(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const JSONObject& object = *value.objectValue();
        out.put('{');
        const std::size_t mark = out.length();
        bool first = true;
        for (const auto& [key, member] : object) {
            if (!first) out.put(',');
            first = false;
            if (!writeWellFormedString(key, out)) {
                out.truncate(mark);
                first = true;
                for (const auto& [written, repaired] : sortedKeys(object)) {
                    if (!first) out.put(',');
                    first = false;
                    writeWellFormedString(written, out);
                    out.put(':');
                    write(*repaired, out);
                }
                break;
            }
            out.put(':');
            write(member, out);
        }
        out.put('}');
        return;
    }
    default: writeScalar(value, out);
    }
}

void appendIndent(int level, TextBuffer& out) {
    for (int i = 0; i < level; ++i) out.append("  ", 2);
}

void writePretty(const JSONValue& value, int indent, TextBuffer& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Array: {
        const auto& array = *value.arrayValue();
        if (array.empty()) {
            out.append("[]", 2);
            return;
        }
        out.append("[\n", 2);
        bool first = true;
        for (const auto& element : array) {
            if (!first) out.append(",\n", 2);
            first = false;
            appendIndent(indent + 1, out);
            writePretty(element, indent + 1, out);
        }
        out.put('\n');
        appendIndent(indent, out);
        out.put(']');
        return;
    }
    case JSONValue::Kind::Object: {
        const JSONObject& object = *value.objectValue();
        if (object.empty()) {
            out.append("{}", 2);
            return;
        }
        out.append("{\n", 2);
        bool first = true;
        const auto writeMember = [&](std::string_view key, const JSONValue& member) {
            if (!first) out.append(",\n", 2);
            first = false;
            appendIndent(indent + 1, out);
            writeWellFormedString(key, out);
            out.append(": ", 2);
            writePretty(member, indent + 1, out);
        };
        if (hasIllFormedKey(object)) {
            for (const auto& [key, member] : sortedKeys(object)) writeMember(key, *member);
        } else {
            for (const auto& [key, member] : object) writeMember(key, member);
        }
        out.put('\n');
        appendIndent(indent, out);
        out.put('}');
        return;
    }
    default: writeScalar(value, out);
    }
}

}  // namespace

std::string encode(const JSONValue& value) {
    TextBuffer out;
    write(value, out);
    return std::move(out).take();
}

std::string prettyString(const JSONValue& value) {
    TextBuffer out;
    writePretty(value, 0, out);
    return std::move(out).take();
}


}  // namespace quillmere::CanonicalJSON

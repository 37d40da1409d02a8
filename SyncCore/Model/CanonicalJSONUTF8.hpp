#pragma once

// The UTF-8 shape and the escapes shared by the JSON readers and the
// canonical writer. Internal to them; other code reaches Unicode rules through Platform/UnicodeText.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::CanonicalJSON::UTF8 {

// UTF-8 shape shared by the reader and the writer: the one well-formed form of
// a scalar, no overlong forms, no surrogates, nothing above U+10FFFF.

enum class UTF8Fault { none, leadByte, truncated, sequence };

struct UTF8Step {
    std::size_t length = 0;
    UTF8Fault fault = UTF8Fault::none;
};

// The one-letter escapes: the letter after the reverse solidus and the byte
// it stands for. The reader also takes "\/", which is never written.
struct ShortEscape {
    char letter;
    char byte;
};
inline constexpr ShortEscape shortEscapes[] = {{'"', '"'}, {'\\', '\\'}, {'b', '\b'}, {'f', '\f'},
                                               {'n', '\n'}, {'r', '\r'},   {'t', '\t'}};

// What the reader makes of a one-letter escape: the byte each letter stands
// for, indexed by the letter, "/" included; zero for every other byte ("u"
// too: it takes four hexadecimal digits). Aligned so that vector code can load
// its first half as two registers.
struct alignas(64) EscapeLetters {
    std::array<char, 256> bytes;
};
inline constexpr EscapeLetters escapeLetters = [] {
    EscapeLetters table{};
    for (const ShortEscape& escape : shortEscapes) table.bytes[static_cast<unsigned char>(escape.letter)] = escape.byte;
    table.bytes['/'] = '/';
    return table;
}();

// The value of a hexadecimal digit of a "\u" escape, either case; -1 for any
// other byte.
constexpr int hexDigitValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Looks at the multi-byte sequence whose lead byte (0x80 or above) is bytes[0].
inline UTF8Step multiByteStep(const unsigned char* bytes, std::size_t remaining) noexcept {
    const unsigned char lead = bytes[0];
    std::size_t length;
    std::uint32_t scalar;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        return {0, UTF8Fault::leadByte};
    }
    if (remaining < length) return {0, UTF8Fault::truncated};
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return {0, UTF8Fault::sequence};
        scalar = (scalar << 6) | (bytes[i] & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length] || (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
        return {0, UTF8Fault::sequence};
    }
    return {length, UTF8Fault::none};
}

// Writes the UTF-8 form of a scalar (at most U+10FFFF, no surrogate) at `out`,
// which has room for four bytes, and gives its length.
inline std::size_t writeUTF8(char* out, std::uint32_t scalar) noexcept {
    if (scalar < 0x80) {
        out[0] = static_cast<char>(scalar);
        return 1;
    }
    if (scalar < 0x800) {
        out[0] = static_cast<char>(0xC0 | (scalar >> 6));
        out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 2;
    }
    if (scalar < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (scalar >> 12));
        out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (scalar >> 18));
    out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 4;
}

inline bool isWellFormedUTF8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const UTF8Step step = multiByteStep(bytes + i, size - i);
        if (step.fault != UTF8Fault::none) return false;
        i += step.length;
    }
    return true;
}

}  // namespace quillmere::CanonicalJSON::UTF8

/*
 * Checks raw bytes for strict UTF-8 by decoding each sequence by hand, and trims tabs and space
 * separators by handing UnicodeText::trimScalars a test based on ICU's character categories.
 */
#include "Platform/UnicodeScalars.hpp"

#include "Platform/UnicodeText.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace quillmere::UnicodeScalars {

bool isValidUTF8(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t min;
        std::uint32_t cp;
        // C0 and C1 could begin only overlong forms, so the range starts at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, min = 0x80, cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, min = 0x800, cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, min = 0x10000, cp = c & 0x07u;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end before its missing bytes are read.
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t d = s[i + k];
            if ((d & 0xC0u) != 0x80u) return false;
            // E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below its minimum of 0x800; ED A0 80 decodes to the surrogate
        // D800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string_view trimSpaces(std::string_view text) {
    return UnicodeText::trimScalars(text, [](char32_t c) {
        return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    });
}

}  // namespace quillmere::UnicodeScalars

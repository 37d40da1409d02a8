#pragma once

// What the JSON readers share about number text. Internal to the readers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere::CanonicalJSON {

// Decides whether a number that the double conversion reported as out of range
// lies below the smallest subnormal (rounds to zero) or above the largest
// finite double. Its decimal order, the power of ten of its leading non-zero
// digit, is negative for the first and positive for the second.
inline bool isBelowDoubleRange(std::string_view text) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t integerStart = i;
    while (i < text.size() && (text[i] >= '0' && text[i] <= '9')) ++i;
    const std::size_t integerEnd = i;
    std::size_t fractionStart = i;
    std::size_t fractionEnd = i;
    if (i < text.size() && text[i] == '.') {
        fractionStart = ++i;
        while (i < text.size() && (text[i] >= '0' && text[i] <= '9')) ++i;
        fractionEnd = i;
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        constexpr std::int64_t ceiling = std::int64_t{1} << 50;  // far beyond any order a digit count can offset
        for (; i < text.size(); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), ceiling);
        }
        if (negative) exponent = -exponent;
    }
    for (std::size_t k = integerStart; k < integerEnd; ++k) {
        if (text[k] != '0') return static_cast<std::int64_t>(integerEnd - k - 1) + exponent < 0;
    }
    for (std::size_t k = fractionStart; k < fractionEnd; ++k) {
        if (text[k] != '0') return -static_cast<std::int64_t>(k - fractionStart + 1) + exponent < 0;
    }
    return true;  // all digits zero
}

}  // namespace quillmere::CanonicalJSON

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the text that the system's command-line tools print.
namespace quillmere::SystemText {

// Lines split at every line-break character (LF, VT, FF, CR, U+0085, U+2028,
// U+2029), empty lines dropped.
std::vector<std::string_view> lines(std::string_view text);

// Words split at Unicode white space, empty words dropped.
std::vector<std::string_view> words(std::string_view text);

// Spaces and tabs removed from both ends.
std::string_view trimSpacesAndTabs(std::string_view text);

// A whole decimal integer with an optional sign that fits 64 bits, or nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// Full Unicode upper-casing.
std::string uppercased(std::string_view text);

// Lower-casing for matching the tools' phrases.
std::string lowercased(std::string_view text);

}  // namespace quillmere::SystemText

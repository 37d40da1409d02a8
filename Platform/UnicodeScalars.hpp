#pragma once

#include <string>
#include <string_view>

// Scalar-level text rules for protocol text that arrives as raw bytes.
namespace quillmere::UnicodeScalars {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes) noexcept;


// Removes, from both ends, tabs and every space separator (general category
// Zs). Line breaks stay. The text must be valid UTF-8.
std::string_view trimSpaces(std::string_view text);

}  // namespace quillmere::UnicodeScalars

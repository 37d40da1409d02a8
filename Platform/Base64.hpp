#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
namespace quillmere::Base64 {

std::string encode(std::string_view bytes);

// Strict reading: a length that is a multiple of four, only the standard
// alphabet, "=" only as the last one or two characters. Anything else (line
// breaks, spaces, the URL-safe alphabet, missing padding) gives nothing.
std::optional<std::string> decode(std::string_view text);

// The value of one character of the standard alphabet, or -1 for any other.
int digit(char c) noexcept;

}  // namespace quillmere::Base64

#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// One POSIX shell word whose value is exactly `text`, whatever it holds: the text
// in single quotes, each single quote inside written as '\''.
std::string shellQuote(std::string_view text);

}  // namespace quillmere

#pragma once

#include <string>
#include <string_view>

// How the comparison orders and matches names: full Unicode lower-casing, and
// the order of Unicode scalar values after canonical normalisation, with no
// locale involved.
namespace quillmere::TextOrder {

std::string lowercased(std::string_view text);

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(std::string_view a, std::string_view b);

}  // namespace quillmere::TextOrder

#pragma once

#include <string>
#include <string_view>

// How the comparison orders names: the order of Unicode scalar values after canonical normalisation, with no
// locale involved.
namespace quillmere::TextOrder {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(std::string_view a, std::string_view b);

}  // namespace quillmere::TextOrder

#pragma once

#include "Platform/PropertyList.hpp"

#include <optional>
#include <string_view>

namespace quillmere::BinaryPropertyListReader {

// Reads a binary ("bplist00") property list, checking every offset, size and
// reference as it goes. Nesting, the number of values it expands to (a value
// referenced twice counts twice) and the bytes it copies are bounded, so the
// time and memory a crafted file can take stay in proportion to its size.
// Nothing for damaged bytes and for values the PropertyList can't carry
// unchanged: text with a NUL, a lone surrogate or bytes that are no text, sets,
// dictionaries with a repeated key, dates outside the range dates are kept in.
std::optional<PropertyList> read(std::string_view bytes);

}  // namespace quillmere::BinaryPropertyListReader

#pragma once

#include "Platform/PropertyList.hpp"

#include <optional>
#include <string_view>

namespace quillmere::XMLPropertyListReader {

// Reads an XML property list strictly: UTF-8, or UTF-16 with a byte-order mark;
// one <plist> holding one value; every value in its own grammar (integers,
// reals, dates, base64 data, booleans), each key followed by its value, no key
// twice, nothing but white space, comments or processing instructions after
// </plist>, no entity declarations. Nothing for anything else, so a damaged
// file is never read as something it is not.
std::optional<PropertyList> read(std::string_view bytes);

}  // namespace quillmere::XMLPropertyListReader

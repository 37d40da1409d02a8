#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::ValueText {

// The short text that shows one setting's value: "On"/"Off", whole numbers
// without a fraction, other numbers in three significant digits, "(empty)",
// "N values" for an object, "N items: a, b" for a list whose items all have a
// name, "None" for null.
std::string render(const JSONValue& value);

// Shown where a setting is absent on one side.
inline constexpr std::string_view notSet = "Not set (macOS default)";

// Longest shown value and longest tooltip, in user-perceived characters.
inline constexpr std::size_t shownLimit = 90;
inline constexpr std::size_t tooltipLimit = 2000;

// `text` unchanged when it has at most `limit` user-perceived characters,
// else its first `limit` of them followed by "…".
std::string cut(std::string_view text, std::size_t limit);

// What a value column shows, and its tooltip; `value` may be null for a
// setting that is absent on that side.
std::string shown(const JSONValue* value);
std::string tooltip(const JSONValue* value);

}  // namespace quillmere::ValueText

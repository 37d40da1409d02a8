#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <string>
#include <string_view>

// Byte buffers (file contents, canonical text) are carried in std::string.
namespace quillmere::CanonicalJSON {

// The canonical text: no whitespace, keys in scalar order, one form per number
// and string. Never fails.
std::string encode(const JSONValue& value);

// The deepest nesting the reader takes, counting every value (a scalar at the
// top is at depth 1).
inline constexpr int maximumDepth = 128;

// Strict reader; throws SnapshotError::malformedJSON with an offset-bearing message.
JSONValue decode(std::string_view bytes);

// The depth the reader would count for the value's deepest member: what a
// document must stay within to be read back.
int nestingDepth(const JSONValue& value);

// Indented text for people; not used for hashing.
std::string prettyString(const JSONValue& value);

}  // namespace quillmere::CanonicalJSON

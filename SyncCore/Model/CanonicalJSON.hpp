#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <string>
#include <string_view>

// Byte buffers (file contents, canonical text) are carried in std::string.
namespace quillmere::CanonicalJSON {

// The canonical text: no whitespace, keys in scalar order, one form per number
// and string. Never fails.
std::string encode(const JSONValue& value);

// Strict reader; throws SnapshotError::malformedJSON with an offset-bearing message.
JSONValue decode(std::string_view bytes);

// Indented text for people; not used for hashing.
std::string prettyString(const JSONValue& value);

}  // namespace quillmere::CanonicalJSON

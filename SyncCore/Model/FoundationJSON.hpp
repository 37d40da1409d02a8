#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <string>

// The text that the platform's JSON encoder writes with pretty printing and
// sorted keys, used for config.json, machine.json and peers.json: two-space
// indent, " : " between key and value, "/" escaped as "\/", keys in ascending
// order, empty containers as "[]" and "{}", no final line feed.
namespace quillmere::FoundationJSON {

// Throws SnapshotError::nonFiniteNumber for infinity and NaN, which the
// encoder refuses.
std::string prettySorted(const JSONValue& value);

}  // namespace quillmere::FoundationJSON

#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <string>

namespace quillmere::CompactJSON {

// Compact JSON with sorted keys and "/" written as "\/", as the platform's
// encoder writes it: the pairing bodies and the key files.
std::string encode(const JSONValue& value);

}  // namespace quillmere::CompactJSON

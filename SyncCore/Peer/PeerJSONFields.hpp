#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Strict member readers shared by the peer records: a missing member, a null
// or a value of the wrong kind throws PeerCodingError naming the member.
namespace quillmere::PeerJSONFields {

const JSONValue::Object& object(const JSONValue& value, std::string_view what);
const std::string& string(const JSONValue::Object& object, std::string_view key);
// A whole number: an integer, or a double with no fraction that fits.
std::int64_t integer(const JSONValue::Object& object, std::string_view key);
std::uint16_t port(const JSONValue::Object& object, std::string_view key);

}  // namespace quillmere::PeerJSONFields
